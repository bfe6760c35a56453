"""The frame_perf reply for the table of dbg_cmd_picture's frame_perf test,
computed from the averaging and derived-value rules alone (standard
library only): run it and compare with the test's expected text."""

FIELDS = ["total", "emu", "wall", "scene", "present", "prims", "mirror", "passes", "flush", "cwide", "batches",
          "sets", "fbo"]
FRAMES = [  # the fields above, then 1 for a wide frame
    (10, 4, 2, 6, 1, 1000, 2, 2, 0.5, 0.25, 20, 1, 0, 1),
    (14, 6, 4, 10, 3, 3000, 4, 2, 1.5, 0.75, 40, 3, 1, 1),
    (5, 2, 1, 3, 0.5, 600, 0, 0, 0.25, 0, 10, 0, 0, 0),
]


def aggregate(frames):
    n = len(frames)
    if n == 0:
        return dict(n=0, **{f: 0.0 for f in FIELDS}, total_max=0.0, scene_max=0.0, present_max=0.0, mirror_max=0.0)
    out = {f: sum(x[i] for x in frames) / n for i, f in enumerate(FIELDS)}
    out.update(n=n, total_max=max(x[0] for x in frames), scene_max=max(x[3] for x in frames),
               present_max=max(x[4] for x in frames), mirror_max=max(x[6] for x in frames))
    return out


def per_prim(a):
    return 1000.0 * a["scene"] / a["prims"] if a["prims"] > 0 else 0.0


def reply(rid, frames, tex_frac, ablate, batch):
    a, w, q = aggregate(frames), aggregate([f for f in frames if f[13]]), aggregate([f for f in frames if not f[13]])
    canon = max(w["scene"] - w["mirror"], 0.0)
    mirror_pass = 1000.0 * w["mirror"] / w["passes"] if w["passes"] > 0 else 0.0
    return (
        '{"id":%d,"ok":true,"samples":%d,"wide_frames":%d,"frames_4_3":%d,"tex_frac":%.3f,"ws_ablate":%d,'
        '"batch_diag":[%s],"all":{"total_ms_avg":%.3f,"total_ms_max":%.3f,"emu_cpu_ms_avg":%.3f,'
        '"present_wall_ms_avg":%.3f,"scene_gpu_ms_avg":%.3f,"scene_gpu_ms_max":%.3f,"present_gpu_ms_avg":%.3f,'
        '"present_gpu_ms_max":%.3f,"prims_avg":%.0f},"wide_16_9":{"n":%d,"total_ms_avg":%.3f,"emu_cpu_ms_avg":%.3f,'
        '"scene_gpu_ms_avg":%.3f,"scene_gpu_ms_max":%.3f,"present_gpu_ms_avg":%.3f,"prims_avg":%.0f,'
        '"per_prim_us":%.3f,"mirror_gpu_ms_avg":%.3f,"mirror_gpu_ms_max":%.3f,"canon_gpu_ms_avg":%.3f,'
        '"mirror_passes_avg":%.1f,"mirror_pass_us":%.3f,"cpu_flush_ms_avg":%.3f,"cpu_wide_ms_avg":%.3f,'
        '"batches_avg":%.1f,"wide_sets_avg":%.1f,"fbo_creates_avg":%.2f},"a4_3":{"n":%d,"total_ms_avg":%.3f,'
        '"emu_cpu_ms_avg":%.3f,"scene_gpu_ms_avg":%.3f,"scene_gpu_ms_max":%.3f,"present_gpu_ms_avg":%.3f,'
        '"prims_avg":%.0f,"per_prim_us":%.3f,"cpu_flush_ms_avg":%.3f,"batches_avg":%.1f}}'
        % (rid, a["n"], w["n"], q["n"], tex_frac, ablate, ",".join(str(b) for b in batch), a["total"],
           a["total_max"], a["emu"], a["wall"], a["scene"], a["scene_max"], a["present"], a["present_max"],
           a["prims"], w["n"], w["total"], w["emu"], w["scene"], w["scene_max"], w["present"], w["prims"],
           per_prim(w), w["mirror"], w["mirror_max"], canon, w["passes"], mirror_pass, w["flush"], w["cwide"],
           w["batches"], w["sets"], w["fbo"], q["n"], q["total"], q["emu"], q["scene"], q["scene_max"],
           q["present"], q["prims"], per_prim(q), q["flush"], q["batches"]))


if __name__ == "__main__":
    print(reply(2, FRAMES, 2 / 8, 0, [9, 1, 2, 3, 4, 5, 6, 7, 8]))
