// Answers one request per input line with frame generation's pacing
// models, for the Python model (framegen_pacing_model_test.py):
//   slots I HZ                     -> slots output_rate
//   plan I RATE REAL GEN SHARE CEIL -> n
//   spacing I HZ N                 -> seconds
//   deadline PREV NOW SPACING      -> ns
//   phase ELAPSED SPACING INTERVAL -> fraction
//   backoff INITIAL MAX WINDOW then pairs "T closed|note"   -> per step the result, then the state
//   cost CLAMP then ops "s SAMPLE BUDGET" | "g NOW BUDGET" | "m N" -> per op the estimate or gate, then the state
//   ceiling MAX STEP then ops "l N T" | "r T"                -> per op the current value
//   cadence then ops "PERIOD TOL NOW"                        -> per op the flag and the expected time
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "present/framegen_pacing.h"

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string op;
    in >> op;
    if (op == "slots") {
      double i, hz;
      in >> i >> hz;
      std::printf("%d %.17g\n", framegen_slots(i, hz), framegen_output_rate(i, hz));
    } else if (op == "plan") {
      double i, rate, real, gen, share;
      int ceil;
      in >> i >> rate >> real >> gen >> share >> ceil;
      std::printf("%d\n", framegen_plan_count(i, rate, real, gen, share, ceil));
    } else if (op == "spacing") {
      double i, hz;
      int n;
      in >> i >> hz >> n;
      std::printf("%.17g\n", framegen_spacing(i, hz, n));
    } else if (op == "deadline") {
      unsigned long long p, n, s;
      in >> p >> n >> s;
      std::printf("%llu\n", static_cast<unsigned long long>(framegen_next_deadline(p, n, s)));
    } else if (op == "phase") {
      unsigned long long e, s, i;
      in >> e >> s >> i;
      std::printf("%.17g\n", framegen_phase(e, s, i));
    } else if (op == "backoff") {
      double a, b, c;
      in >> a >> b >> c;
      framegen_backoff bo;
      framegen_backoff_init(&bo, a, b, c);
      double t;
      std::string what;
      while (in >> t >> what) {
        if (what == "closed")
          std::printf("%d ", framegen_backoff_closed(&bo, t));
        else
          std::printf("%.17g ", framegen_backoff_note(&bo, t, "guest late"));
      }
      std::printf("| %.17g %.17g %.17g %d\n", bo.open_until, bo.backoff, bo.last_end, bo.trips);
    } else if (op == "cost") {
      framegen_cost_estimator e;
      framegen_track_init(&e, 2.0, 16.0);
      in >> e.clamp_outliers;
      std::string k;
      while (in >> k) {
        if (k == "s") {
          double s, b;
          in >> s >> b;
          framegen_cost_sample(&e, s, b);
          std::printf("%.17g ", e.estimate);
        } else if (k == "g") {
          double t, b;
          in >> t >> b;
          std::printf("%.17g ", framegen_cost_gate(&e, t, b));
        } else {
          int n;
          in >> n;
          framegen_track_note_max(&e, n);
        }
      }
      std::printf("| %d %d %d %d %d %.17g %.17g %.17g\n", e.samples, e.skipped, e.probes, e.skip_next,
                  e.probe_pending, e.over_since, e.probe_start, e.probe_interval);
    } else if (op == "ceiling") {
      int max;
      double step;
      in >> max >> step;
      framegen_ceiling c;
      framegen_ceiling_init(&c, max, step);
      std::string k;
      while (in >> k) {
        if (k == "l") {
          int n;
          double t;
          in >> n >> t;
          framegen_ceiling_lower(&c, n, t);
          std::printf("%d ", c.current);
        } else {
          double t;
          in >> t;
          std::printf("%d ", framegen_ceiling_raise(&c, t));
        }
      }
      std::printf("| %.17g\n", c.last_change);
    } else if (op == "cadence") {
      framegen_cadence c{};
      double p, tol, t;
      while (in >> p >> tol >> t) {
        const int late = framegen_cadence_check(&c, t, p, tol);
        std::printf("%d %.17g ", late, c.expected);
      }
      std::printf("\n");
    } else {
      std::fprintf(stderr, "unknown request %s\n", op.c_str());
      return 1;
    }
  }
  return 0;
}
