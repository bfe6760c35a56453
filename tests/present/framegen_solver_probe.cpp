// Runs the camera-pose solver on scenes read from standard input, for the
// Python model (framegen_solver_model_test.py). Per scene:
//   scene ITER PIXELS SHARE MIN_PAIRS ALLOW_PARTIAL N1 N2
//   N1 + N2 primitive lines: VIEWKEY ID0 ID1 ID2 X0 Y0 Z0 X1 Y1 Z1 X2 Y2 Z2 H0 H1 H2 L T R B
//                            SX0 SX1 SX2 SY0 SY1 SY2
// answered by one line:
//   VERDICT REASON VIEWS CAMERA OBJECT NEIGHBOUR UNCHANGED
//   then per view: OK PAIRS INLIERS FAILURE W X Y Z TX TY TZ
//   and, when the solve succeeded, "| CLAMPED GUESSED" and the moved x, y of
//   every vertex of the second list at fraction 1/2
// with '-' for an empty text and spaces in texts written as '_'.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "present/framegen_motion.h"
#include "present/framegen_solver.h"

static std::string word(const char* t) {
  if (t == nullptr || *t == 0) return "-";
  std::string s(t);
  for (char& c : s)
    if (c == ' ') c = '_';
  return s;
}

// Single-precision values written as decimal doubles, read exactly.
static void read_floats(std::istringstream& in, float* out, int n) {
  std::string f;
  for (int i = 0; i < n; ++i) {
    in >> f;
    out[i] = std::strtof(f.c_str(), nullptr);
  }
}

static bool read_list(int n, framegen_capture_list* l) {
  framegen_capture_clear(l);
  std::string line;
  for (int i = 0; i < n; ++i) {
    if (!std::getline(std::cin, line)) return false;
    std::istringstream in(line);
    framegen_primitive p{};
    in >> p.view_key >> p.id[0] >> p.id[1] >> p.id[2];
    read_floats(in, p.pos, 9);
    read_floats(in, p.h, 3);
    read_floats(in, p.clip, 4);
    read_floats(in, p.sx, 3);
    read_floats(in, p.sy, 3);
    if (!in || !framegen_capture_push(l, &p)) return false;
  }
  return true;
}

int main() {
  framegen_capture_list a{}, b{};
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string tag;
    framegen_solve_params p;
    framegen_solver_defaults(&p);
    int n1 = 0, n2 = 0;
    in >> tag >> p.iterations >> p.inlier_pixels >> p.min_inlier_share >> p.min_pairs >> p.allow_partial >> n1 >> n2;
    if (tag != "scene" || !in || !read_list(n1, &a) || !read_list(n2, &b)) {
      std::fprintf(stderr, "bad scene\n");
      return 1;
    }
    std::vector<framegen_vertex_placement> place(3 * static_cast<size_t>(std::max(n1, n2)) + 3);
    framegen_solve_result r;
    const int verdict = frame_gen_solve_camera(&a, &b, &p, &r, place.data());
    std::printf("%d %s %u %u %u %u %u", verdict, word(r.reason).c_str(), r.views, r.place_camera, r.place_object,
                r.place_neighbour, r.place_unchanged);
    for (u32 k = 0; k < r.views; ++k) {
      const framegen_view& v = r.view[k];
      std::printf(" %u %u %u %s %.17g %.17g %.17g %.17g %.17g %.17g %.17g", v.ok, v.pairs, v.inliers,
                  word(v.failure).c_str(), v.rotation[0], v.rotation[1], v.rotation[2], v.rotation[3],
                  v.translation[0], v.translation[1], v.translation[2]);
    }
    if (verdict) {
      std::vector<float> xs(3 * static_cast<size_t>(b.count)), ys(3 * static_cast<size_t>(b.count));
      framegen_build_frame(&b, &r, place.data(), 0.5, xs.data(), ys.data(), nullptr);
      std::printf(" | %u %u", r.clamped, r.guessed);
      for (size_t i = 0; i < xs.size(); ++i) std::printf(" %.9g %.9g", xs[i], ys[i]);
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  framegen_capture_free(&a);
  framegen_capture_free(&b);
  return 0;
}
