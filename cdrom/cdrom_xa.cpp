// XA-ADPCM audio: an XA audio sector on the XA path is decoded (4-bit,
// 37,800 or 18,900 Hz, mono or stereo), resampled to 44,100 Hz, mixed
// through the CD volume matrix and pushed into the SPU's CD audio ring.
#include <cstring>

#include "cdrom/cdrom.h"
#include "cdrom/cdrom_audio.h"
#include "cdrom/cdrom_devices_port.h"
#include "cdrom/cdrom_diag.h"
#include "core/stereo_frame.h"

namespace {

// Shared controller state: cdrom_xa_take_sector reads the filter, mode and volume from it and
// keeps the current XA stream's identity and ADPCM history there between sectors. The decode,
// resample and volume functions work only on their arguments.
cdrom_controller_state& C = cdrom_controller;

// Predictor weights in 64ths for the last and the second-last sample, indexed by the filter
// number; filter 1 predicts 60/64 of the last sample.
constexpr i32 K0[4] = {0, 60, 115, 98};
constexpr i32 K1[4] = {0, 0, -52, -55};

i16 clamp16(i32 v) { return static_cast<i16>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v)); }

// One sound unit of a group: 28 samples into out[0], out[step], ...
void decode_unit(const u8* group, u32 unit, i32* hist, i16* out, u32 step) {
  const u8 param = group[4 + unit];
  // A low nibble of 3 gives a shift of 9, so the nibble 0x9, sign-extended to -7, contributes
  // -3584. Values 13 to 15 are held at shift 0, as a negative shift would be undefined.
  const i32 shift = 12 - (param & 0x0F) > 0 ? 12 - (param & 0x0F) : 0;
  const u32 f = (param >> 4) & 3;
  i32 s1 = hist[0], s2 = hist[1];
  for (u32 k = 0; k < 28; ++k) {
    // Units are interleaved: each 4-byte row holds one sample of all eight units, two per byte,
    // with the even unit in the low nibble.
    const u8 byte = group[16 + k * 4 + unit / 2];
    const i32 nib = (unit & 1) ? (byte >> 4) : (byte & 0x0F);
    const i32 sext = (nib ^ 8) - 8;
    const i32 v = (sext << shift) + ((s1 * K0[f] + s2 * K1[f] + 32) >> 6);
    // The clamped value, not the raw sum, becomes history, so later predictions start from what
    // was output.
    const i16 s = clamp16(v);
    out[k * step] = s;
    s2 = s1;
    s1 = s;
  }
  hist[0] = s1;
  hist[1] = s2;
}

// Reports runs of 64 or more all-zero frames to the audio event ring.
void note_silence(const spu_frame* f, u32 n, i32 lba, u32 extra) {
  u32 run = 0, first = 0;
  auto flush = [&]() {
    // The packed word holds the run length in bits 0-13, capped at 0x3FFF, and the first frame in
    // bits 14-27; extra must stay above those.
    if (run >= 64)
      cdrom_devices().note_xa_silence(static_cast<u32>(lba),
                                      (run < 0x3FFF ? run : 0x3FFFu) | ((first << 14) & 0x0FFFC000u) | extra);
    run = 0;
  };
  for (u32 i = 0; i < n; ++i) {
    if (f[i].left == 0 && f[i].right == 0) {
      if (run == 0) first = i;
      ++run;
    } else {
      flush();
    }
  }
  flush();
}

}  // namespace

u32 cdrom_xa_decode(const u8* user, u8 coding, i32 history[4], spu_frame* out) {
  const bool stereo = coding & 1;
  u32 n = 0;
  // Eighteen groups of 8 units by 28 samples make 4032 mono samples; stereo yields 2016 frames.
  // Being static, the buffer allows one call at a time.
  static i16 mono[4032];
  for (u32 g = 0; g < 18; ++g) {
    const u8* group = user + g * 128;
    if (stereo) {
      for (u32 b = 0; b < 4; ++b) {
        i16 l[28], r[28];
        decode_unit(group, 2 * b, history, l, 1);
        decode_unit(group, 2 * b + 1, history + 2, r, 1);
        for (u32 k = 0; k < 28; ++k) out[n + b * 28 + k] = spu_frame{l[k], r[k]};
      }
      n += 112;
    } else {
      for (u32 u = 0; u < 8; ++u) decode_unit(group, u, history, mono + n + u * 28, 1);
      n += 224;
    }
  }
  if (!stereo) {
    // Mono uses just the first history pair; the copy keeps both channels' histories equal.
    history[2] = history[0];
    history[3] = history[1];
    for (u32 i = 0; i < n; ++i) out[i] = spu_frame{mono[i], mono[i]};
  }
  return n;
}

// Linear interpolation with the position held as p plus phase/44100. At 37,800 Hz the second
// output lies 6/7 of the way from in[0] to in[1]. 2016 input frames give 2352 and end on phase 0,
// so restarting at 0 each sector adds no drift.
u32 cdrom_xa_resample(const spu_frame* in, u32 count, u32 rate, spu_frame* out) {
  u32 p = 0, phase = 0, n = 0;
  while (p < count && n < CDROM_XA_MAX_FRAMES) {
    const spu_frame a = in[p];
    // The last frame has no successor and is held.
    const spu_frame b = p + 1 < count ? in[p + 1] : in[p];
    const i64 ph = phase;
    out[n].left = static_cast<i16>(a.left + static_cast<i64>(b.left - a.left) * ph / 44100);
    out[n].right = static_cast<i16>(a.right + static_cast<i64>(b.right - a.right) * ph / 44100);
    ++n;
    phase += rate;
    p += phase / 44100;
    phase %= 44100;
  }
  return n;
}

void cdrom_apply_volume(spu_frame* frames, u32 n, const u8 volume[4]) {
  // 0x80 is unity gain, so this matrix would leave every sample unchanged.
  if (volume[0] == 0x80 && volume[1] == 0 && volume[2] == 0 && volume[3] == 0x80) return;
  const i32 ll = volume[0], lr = volume[1], rl = volume[2], rr = volume[3];
  for (u32 i = 0; i < n; ++i) {
    const i32 l = frames[i].left, r = frames[i].right;
    frames[i].left = clamp16(((l * ll) >> 7) + ((r * rl) >> 7));
    frames[i].right = clamp16(((l * lr) >> 7) + ((r * rr) >> 7));
  }
}

// Returns true when the sector was dealt with, which includes being filtered out, and false when
// its coding cannot be decoded. The filter comes first, so an unwanted channel with an unsupported
// coding still returns true.
bool cdrom_xa_take_sector(const u8* raw, i32 lba) {
  const u8 file = raw[16], channel = raw[17], coding = raw[19];
  const u32 tag = static_cast<u32>(file) << 16 | static_cast<u32>(channel) << 8 | coding;
  if ((C.mode & CDROM_MODE_FILTER) && (file != C.filter_file || channel != C.filter_channel)) {
    cdrom_trace_record('a', 0, tag, 0);
    return true;
  }
  const u32 rate_code = (coding >> 2) & 3;
  if ((coding & 0x30) != 0 || rate_code > 1) {
    cdrom_trace_record('X', 0, tag, 0);
    return false;
  }
  if (!C.xa_stream_active || file != C.xa_file || channel != C.xa_channel || coding != C.xa_coding) {
    // Prediction must not carry over from another stream, so a change of file, channel or coding
    // restarts from silence.
    std::memset(C.xa_history, 0, sizeof C.xa_history);
    C.xa_file = file;
    C.xa_channel = channel;
    C.xa_coding = coding;
    C.xa_stream_active = 1;
  }
  static spu_frame decoded[4032];
  static spu_frame out[CDROM_XA_MAX_FRAMES];
  const u32 n = cdrom_xa_decode(raw + 24, coding, C.xa_history, decoded);
  note_silence(decoded, n, lba, 0);
  const u32 m = cdrom_xa_resample(decoded, n, rate_code == 0 ? 37800u : 18900u, out);
  cdrom_apply_volume(out, m, C.volume);
  // The second scan sees the resampled, volume-scaled frames; the extra bit 28 tells its reports
  // from those of the decoded frames.
  note_silence(out, m, lba, 0x10000000u);
  cdrom_devices().audio_push(out, static_cast<i32>(m));
  cdrom_trace_record('A', 0,
                     static_cast<u32>(file) << 24 | static_cast<u32>(channel) << 16 |
                         static_cast<u32>(coding) << 8 | ((m / 32) & 0xFF),
                     0);
  cdrom_sector_note_xa_decoded();
  return true;
}
