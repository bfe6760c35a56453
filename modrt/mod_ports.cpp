// The tables the mod runtime calls upward through: the handler registry and
// the presentation and texture-pack layers.
#include "modrt/mod_host_port.h"
#include "modrt/mod_registry_port.h"

static mod_registry_ops s_registry = {};
static mod_host_ops s_host = {};

void mod_set_registry_port(const mod_registry_ops* ops) { s_registry = ops != nullptr ? *ops : mod_registry_ops{}; }
const mod_registry_ops* mod_registry() { return &s_registry; }

void mod_set_host_port(const mod_host_ops* ops) { s_host = ops != nullptr ? *ops : mod_host_ops{}; }
const mod_host_ops* mod_host() { return &s_host; }
