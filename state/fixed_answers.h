// How a list of fixed answers becomes functions. A module that leaves a
// feature out keeps the feature's entry points as rows of a list, each with
// the answer this build gives and why; these macros expand the rows into
// declarations (in the module's header) and definitions (in its source), so
// callers see plain functions. Two row forms:
//   X(type, name, (parameter types), answer, why)   a query answering a constant
//   X(name, (parameter types), why)                 an entry point that does nothing
// Parameters are types only: none of them is read. A row whose reason is
// empty fails the build.
#pragma once

#define FIXED_ANSWER_DECLARE(type, name, params, answer, why) type name params;
#define FIXED_NO_EFFECT_DECLARE(name, params, why) void name params;

#define FIXED_ANSWER_DEFINE(type, name, params, answer, why) \
  static_assert(sizeof(why) > 1);                            \
  type name params { return answer; }
#define FIXED_NO_EFFECT_DEFINE(name, params, why) \
  static_assert(sizeof(why) > 1);                 \
  void name params {}
