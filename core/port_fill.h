// The setters of the ports: a port installed with a member left null gets
// that member's default.
#pragma once

template <typename F>
inline void port_fill(F& member, F fallback) {
  if (member == nullptr) member = fallback;
}
