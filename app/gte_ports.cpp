/*
 * Passes the GTE the address of the widescreen engine's port table.
 */
#include "app/gte_ports.h"

#include "gte/gte_upper_port.h"
#include "widescreen/ws_gte_port.h"

void app_install_gte_port() { gte_set_upper_port(&ws_gte_upper_port()); }
