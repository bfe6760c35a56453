// XA audio routing (mode, filter, mute, unsupported coding, end of file),
// the volume matrix, whole-sector delivery of cooked images, and CD-DA play
// with its report interrupts and end-of-track rules.
#include <cstring>
#include <vector>

#include "cdrom_fixture.h"
#include "cdrom/cd_sector_ecc.h"
#include "cdrom/cdrom_audio.h"
#include "cdrom/cdrom_diag.h"
#include "devices/spu.h"

using namespace cdrom_test;

namespace {

constexpr i32 STEREO_LBA = 20;   // file 1 channel 0, stereo 37,800 Hz
constexpr i32 MONO_LBA = 26;     // file 1 channel 1, mono 18,900 Hz
constexpr i32 EIGHT_BIT_LBA = 30;
constexpr i32 EOF_LBA = 32;      // last of a stereo stream, end of file
constexpr i32 SILENT_LBA = 36;   // stereo 37,800 Hz, all zero

std::string xa_disc() { return disc_test::disc("xa.cue"); }

// Converts an LBA to the absolute minute, second and frame the drive takes: 20 becomes 170, or
// 00:02:20. The result is true when the sector lands in a data slot, and false when it was decoded
// as audio or dropped.
bool deliver(i32 lba) {
  const i32 a = lba + 150;
  return cdrom_deliver_sector(a / 4500, a / 75 % 60, a % 75);
}

// Empties the queue, so a later call sees just the frames pushed since this one. Tests also call
// it to discard old frames before a measurement.
std::vector<spu_frame> drain() {
  std::vector<spu_frame> out;
  spu_frame f;
  while (spu_cd_audio_take(&f)) out.push_back(f);
  return out;
}

// Searches backwards from the newest entry through at most 16 entries, passing over the two given
// kinds, and returns 0 if nothing else is found. The view returns a running total, so the index is
// wrapped to the ring size.
u8 last_trace_kind(u8 skip_a = 0, u8 skip_b = 0) {
  static std::vector<cdrom_trace_entry> ring(CDROM_TRACE_RING);
  const u64 n = cdrom_trace_view(ring.data());
  for (u64 i = n; i > 0 && n - i < 16; --i) {
    const u8 k = ring[(i - 1) % CDROM_TRACE_RING].kind;
    if (k != skip_a && k != skip_b) return k;
  }
  return 0;
}

struct Audio : ::testing::Test {
  void SetUp() override { reset(xa_disc().c_str()); }
  void TearDown() override { reset(nullptr); }
};

// One sector sent through the drive under given settings. The frame count tells decoded audio
// (non-zero) from a sector that was dropped or delivered as data.
struct RouteCase {
  const char* name;
  u8 mode;
  u8 muted;
  u8 filter_channel;
  i32 lba;
  bool delivered;
  u32 frames;
  u8 trace;  // last kind before S/s (0: none checked)
};

struct Routes : ::testing::TestWithParam<RouteCase> {
  void TearDown() override { reset(nullptr); }
};

TEST_P(Routes, DeliveredOrDecoded) {
  const RouteCase& k = GetParam();
  reset(xa_disc().c_str());
  // The state is written directly instead of through Setmode and Setfilter, so each case tests the
  // routing alone.
  C.mode = k.mode;
  C.muted = k.muted;
  C.filter_file = 1;
  C.filter_channel = k.filter_channel;
  EXPECT_EQ(deliver(k.lba), k.delivered);
  EXPECT_EQ(drain().size(), k.frames);
  if (k.trace) EXPECT_EQ(last_trace_kind('S', 's'), k.trace);
  // A whole sector is 2352 bytes less the 12 of sync, so 2340; otherwise the slot holds the 2048
  // bytes of user data.
  if (k.delivered) EXPECT_EQ(C.slots[C.slot_latest].size, (k.mode & 0x20) ? 2340 : 2048);
}

// Mode bit 0x40 turns XA audio on, 0x08 the file and channel filter, and 0x20 whole-sector
// delivery. Frame counts follow from resampling to 44,100 Hz: 2016 stereo frames at 37,800 Hz give
// 2352, and 4032 mono frames at 18,900 Hz give 9408.
INSTANTIATE_TEST_SUITE_P(
    Cases, Routes,
    ::testing::Values(RouteCase{"xa_off_is_data", 0x00, 0, 0, STEREO_LBA, true, 0, 0},
                      RouteCase{"filter_without_xa_drops", 0x08, 0, 0, STEREO_LBA, false, 0, 0},
                      RouteCase{"other_channel_refused", 0x48, 0, 1, STEREO_LBA, false, 0, 'a'},
                      RouteCase{"matching_channel_decoded", 0x48, 0, 0, STEREO_LBA, false, 2352, 'A'},
                      RouteCase{"muted_is_data", 0x40, 1, 0, STEREO_LBA, true, 0, 0},
                      RouteCase{"stereo_37800", 0x40, 0, 0, STEREO_LBA, false, 2352, 'A'},
                      RouteCase{"mono_18900", 0x40, 0, 0, MONO_LBA, false, 9408, 'A'},
                      RouteCase{"eight_bit_is_data", 0x40, 0, 0, EIGHT_BIT_LBA, true, 0, 'X'},
                      RouteCase{"eight_bit_filtered_drops", 0x48, 0, 0, EIGHT_BIT_LBA, false, 0, 'X'},
                      RouteCase{"whole_sector_data", 0x20, 0, 0, STEREO_LBA, true, 0, 0},
                      RouteCase{"data_sector_with_xa_on", 0x40, 0, 0, 5, true, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Audio, StreamHistoryCarriesAndResetsOnTripleChange) {
  C.mode = 0x40;
  deliver(STEREO_LBA);
  EXPECT_TRUE(C.xa_stream_active);
  EXPECT_EQ(C.xa_channel, 0);
  EXPECT_EQ(C.xa_coding, 1);
  const std::vector<spu_frame> first = drain();
  // The next sector of the same stream is decoded with the history the first one left behind.
  deliver(STEREO_LBA + 1);
  const std::vector<spu_frame> carried = drain();
  // The same sector decoded from zero history differs at its start.
  cdrom_xa_reset();
  deliver(STEREO_LBA + 1);
  const std::vector<spu_frame> fresh = drain();
  ASSERT_EQ(carried.size(), fresh.size());
  // Old history weighs most on the first samples, so the start of the sector is where the two
  // decodings are compared.
  EXPECT_TRUE(carried[0].left != fresh[0].left || carried[0].right != fresh[0].right ||
              carried[1].left != fresh[1].left);
  deliver(MONO_LBA);
  EXPECT_EQ(C.xa_channel, 1);
  EXPECT_EQ(C.xa_history[2], C.xa_history[0]) << "mono history copied to the right pair";
  EXPECT_EQ(C.xa_history[3], C.xa_history[1]);
}

TEST_F(Audio, SilentRunsAreNoted) {
  C.mode = 0x40;
  const u64 before = audio_events_total();
  deliver(SILENT_LBA);
  EXPECT_EQ(drain().size(), 2352u);
  // The log is shared and keeps growing, so the buffer is sized for the events added since the
  // start, then cut to the number actually copied.
  std::vector<audio_event> ev(static_cast<std::size_t>(audio_events_total() - before));
  ev.resize(audio_events_copy(ev.data(), static_cast<u32>(ev.size())));
  std::vector<u32> zero_runs;
  for (const audio_event& e : ev)
    if (e.kind == AUDIO_EV_XA_ZERO && e.a == static_cast<u32>(SILENT_LBA)) zero_runs.push_back(e.b);
  // The silent sector is noted twice: once with its 2016 decoded frames, and once with the 2352
  // resampled frames, marked by bit 0x10000000.
  EXPECT_EQ(zero_runs, (std::vector<u32>{2016u, 0x10000000u | 2352u}));
}

TEST_F(Audio, VolumeMatrix) {
  C.mode = 0x40;
  deliver(STEREO_LBA);
  const std::vector<spu_frame> plain = drain();
  for (u8& v : C.volume) v = 0x40;
  // Both decodings must start from zero history, or the samples would differ for reasons other
  // than the volume.
  cdrom_xa_reset();
  deliver(STEREO_LBA);
  const std::vector<spu_frame> mixed = drain();
  ASSERT_EQ(plain.size(), mixed.size());
  for (std::size_t i = 0; i < plain.size(); ++i) {
    // 0x80 is unity gain, so 0x40 halves. Each product is shifted before the sum, and that
    // rounding is part of the result: 3 and 3 give 1 + 1 = 2, whereas shifting the sum would give
    // 3.
    const i32 half = ((plain[i].left * 0x40) >> 7) + ((plain[i].right * 0x40) >> 7);
    ASSERT_EQ(mixed[i].left, half) << i;
    ASSERT_EQ(mixed[i].right, half) << i;
  }
  // Saturation of a loud matrix.
  spu_frame f[2] = {{32767, 32767}, {-32768, -32768}};
  // At 0xFF each side of the first frame contributes 32767 * 255 >> 7 = 65278, so the sum of
  // 130556 has to clamp rather than wrap.
  const u8 loud[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  cdrom_apply_volume(f, 2, loud);
  EXPECT_EQ(f[0].left, 32767);
  EXPECT_EQ(f[1].right, -32768);
}

TEST_F(Audio, ResamplerEndsAtInputAndAtCap) {
  static spu_frame in[4032], out[CDROM_XA_MAX_FRAMES];
  // A ramp whose value equals its index makes each output sample show the input position it was
  // taken from.
  for (u32 i = 0; i < 4032; ++i) in[i] = spu_frame{static_cast<i16>(i), static_cast<i16>(-static_cast<i32>(i))};
  EXPECT_EQ(cdrom_xa_resample(in, 2016, 37800, out), 2352u);
  EXPECT_EQ(cdrom_xa_resample(in, 4032, 18900, out), 9408u);
  // Linear steps: the second output frame is 6/7 of the way to input 1.
  cdrom_xa_resample(in, 2016, 37800, out);
  EXPECT_EQ(out[1].left, 0);  // 1 * 37800 / 44100 truncated
  // Output 7 falls at 7 * 37800 / 44100 = 6 exactly, so no truncation is involved here.
  EXPECT_EQ(out[7].left, 6);
  // At 1000 Hz the input would stretch to about 177,811 frames, far more than the output array
  // holds, so the cap is what prevents an overrun.
  EXPECT_EQ(cdrom_xa_resample(in, 4032, 1000, out), CDROM_XA_MAX_FRAMES) << "capped";
}

TEST_F(Audio, EndOfFileWithAutoPauseStopsTheReadAndOwesInt4) {
  // 0x42 is XA audio plus auto-pause. The read starts one sector before the end-of-file sector.
  command(0x0E, {0x42});
  ack();
  command(0x02, msf(EOF_LBA - 1));
  ack();
  command(0x1B);
  ack();
  std::vector<u8> r;
  const u8 f = wait_flag(&r, 20'000'000u);
  // INT4 is the first interrupt seen, because sectors taken as audio raise no INT1.
  EXPECT_EQ(f, 4);
  EXPECT_FALSE(C.reading);
  // Two sectors of frames: the one marked end of file is still played before the read stops.
  EXPECT_EQ(drain().size(), 2u * 2352u);
}

// Images that store only user data: the bare ISO and a cue sheet's
// MODE1/2048 track (its sectors hold the disc writer's pattern).
struct CookedCase {
  const char* disc;
  i32 lba;
};
// GoogleTest finds this by argument-dependent lookup and uses it to name the case in failure
// messages, so it must stay in the same namespace as the type.
void PrintTo(const CookedCase& c, std::ostream* os) { *os << c.disc << " LBA " << c.lba; }

struct CookedWhole : ::testing::TestWithParam<CookedCase> {
  void TearDown() override { reset(nullptr); }
};

TEST_P(CookedWhole, WholeSectorIsAFramedForm1Sector) {
  const CookedCase& k = GetParam();
  reset(disc_test::disc(k.disc).c_str());
  ASSERT_NE(cdrom_disc, nullptr);
  u8 user[2048];
  // The user data is read straight from the image first, as the reference for what the drive
  // delivers.
  ASSERT_TRUE(cdrom_read_user_sector(cdrom_disc, static_cast<u32>(k.lba), user, sizeof user));
  C.mode = 0x20;
  ASSERT_TRUE(deliver(k.lba));
  const cdrom_sector_slot& s = C.slots[C.slot_latest];
  ASSERT_EQ(s.size, 2340);
  EXPECT_EQ(C.last_sector_size, 2340);
  // The slot begins at the header, so user data follows 4 header and 8 subheader bytes.
  EXPECT_EQ(std::memcmp(s.data + 12, user, 2048), 0);
  u8 whole[2352];
  // The slot has no sync pattern; putting it back gives the full 2352 bytes that the sector
  // checker works on.
  std::memcpy(whole, k_cd_sync_pattern, 12);
  std::memcpy(whole + 12, s.data, 2340);
  EXPECT_EQ(disc_test::check_data_sector(whole, static_cast<u32>(k.lba)), "");
  EXPECT_EQ(whole[18], 0x08);  // a data subheader
  EXPECT_EQ(C.last_header_mode, 0);  // the image itself has no header
  // Without the whole-sector bit the same sector is the user data alone.
  C.mode = 0x00;
  ASSERT_TRUE(deliver(k.lba));
  EXPECT_EQ(C.slots[C.slot_latest].size, 2048);
  EXPECT_EQ(std::memcmp(C.slots[C.slot_latest].data, user, 2048), 0);
}

INSTANTIATE_TEST_SUITE_P(Images, CookedWhole,
                         ::testing::Values(CookedCase{"test.iso", 16}, CookedCase{"test.iso", 0},
                                           CookedCase{"cooked.cue", 7}, CookedCase{"cooked.cue", 19}));

// ---- CD-DA ----

i16 pattern_left(i32 lba, i32 k) { return static_cast<i16>(static_cast<u16>(lba * 3 + k)); }
// Sample k of sector lba on the right channel, as pattern_left is for the left. The sum is negated
// and narrowed through u16 so that it wraps: LBA 0, sample 1 gives -1.
i16 pattern_right(i32 lba, i32 k) { return static_cast<i16>(static_cast<u16>(-(lba + k))); }

TEST_F(Audio, PlayPushesTheTracksSamples) {
  const i32 start = static_cast<i32>(cdrom_track_start(cdrom_disc, 2));
  command(0x03, {0x02});
  EXPECT_EQ(wait_flag(nullptr), 3);
  ack();
  drain();
  // The 10 spare cycles make sure the third sector falls inside the span.
  run(CDROM_PERIOD_1X * 3 + 10);
  const std::vector<spu_frame> got = drain();
  ASSERT_GE(got.size(), 3u * 588u);
  // A CD-DA sector is 2352 bytes, or 588 stereo frames of 4 bytes. Every 97th frame is checked,
  // and a lost or shifted sector would break the sequence.
  for (i32 s = 0; s < 3; ++s)
    for (i32 k = 0; k < 588; k += 97) {
      EXPECT_EQ(got[s * 588 + k].left, pattern_left(start + s, k)) << s << " " << k;
      EXPECT_EQ(got[s * 588 + k].right, pattern_right(start + s, k)) << s << " " << k;
    }
  EXPECT_GE(C.play_sectors, 3u);
}

// Each played sector reaches the SPU's CD input at the cycle the drive
// names as its next event, however long the steps between events are.
TEST_F(Audio, PlayedSectorsArriveAtTheCyclesTheDriveNames) {
  command(0x03, {0x02});
  EXPECT_EQ(wait_flag(nullptr), 3);
  ack();
  drain();
  ASSERT_TRUE(C.play_active);
  const u64 first = clock_cycles + static_cast<u64>(C.play_delay);
  const std::vector<u64> expected = {first, first + CDROM_PERIOD_1X, first + 2 * CDROM_PERIOD_1X};
  std::vector<u64> arrived;
  u64 seen = spu_cd_counters.pushed;
  // The time limit makes a drive that stops pushing fail the comparison below instead of looping
  // for ever.
  while (arrived.size() < expected.size() && clock_cycles < first + 4 * CDROM_PERIOD_1X) {
    const u32 q = cdrom_cycles_to_next_event(0xFFFFFFFFu);
    // Spans as long as the drive allows (capped well above a 0x4000 step).
    const u32 s = q == 0 ? 1u : (q < 100000u ? q : 100000u);
    // The clock moves before the drive runs, so the recorded value is the cycle at which the step
    // ends. A sector due inside a longer step would be recorded late and fail the exact
    // comparison.
    clock_cycles += s;
    cdrom_event(s);
    if (spu_cd_counters.pushed != seen) {
      arrived.push_back(clock_cycles);
      seen = spu_cd_counters.pushed;
    }
  }
  EXPECT_EQ(arrived, expected);
}

TEST_F(Audio, MutedPlayPushesSilence) {
  command(0x03, {0x02});
  wait_flag(nullptr);
  ack();
  C.muted = 1;
  drain();
  run(CDROM_PERIOD_1X + 10);
  const std::vector<spu_frame> got = drain();
  // Muting replaces the samples but does not stop the flow: frames must still arrive, and an empty
  // result would pass the loop below unnoticed.
  ASSERT_FALSE(got.empty());
  for (const spu_frame& f : got) ASSERT_TRUE(f.left == 0 && f.right == 0);
}

struct ReportCase {
  i32 frame;       // absolute MSF frame of play_lba
  bool relative;   // odd tens digit: time within the track
};

TEST_F(Audio, ReportsAbsoluteAndRelativeTime) {
  const i32 start = static_cast<i32>(cdrom_track_start(cdrom_disc, 2));
  // The tens digit of the frame picks the form of the report: 20 has an even 2 and gives absolute
  // time, 10 has an odd 1 and gives time within the track.
  for (const ReportCase k : {ReportCase{20, false}, ReportCase{10, true}}) {
    reset(xa_disc().c_str());
    // A position in track 2 with the wanted frame number.
    i32 lba = start;
    while ((lba + 150) % 75 != k.frame) ++lba;
    C.mode = CDROM_MODE_REPORT;
    C.play_active = 1;
    C.play_track = 2;
    C.play_lba = lba;
    // With one cycle left, a step of one cycle plays exactly this sector, with no command or seek
    // before it.
    C.play_delay = 1;
    cdrom_play_step(1);
    ASSERT_EQ(C.irq_flag, 1) << k.frame;
    ASSERT_EQ(C.response_count, 8);
    const i32 a = lba + 150, d = lba - start;
    EXPECT_EQ(C.response[1], 0x02);
    EXPECT_EQ(C.response[2], 1);
    if (!k.relative) {
      EXPECT_EQ(C.response[3], bcd(static_cast<u32>(a / 4500)));
      EXPECT_EQ(C.response[4], bcd(static_cast<u32>(a / 75 % 60)));
      EXPECT_EQ(C.response[5], 0x20);
    } else {
      EXPECT_EQ(C.response[3], bcd(static_cast<u32>(d / 4500)));
      // Bit 0x80 on the seconds marks the time as relative to the track.
      EXPECT_EQ(C.response[4], bcd(static_cast<u32>(d / 75 % 60)) | 0x80);
      EXPECT_EQ(C.response[5], bcd(static_cast<u32>(d % 75)));
    }
    i32 peak = 0;
    // The expected peak is the largest magnitude among the left samples of the reported sector,
    // sent low byte first.
    for (i32 j = 0; j < 588; ++j) peak = std::max<i32>(peak, std::abs(static_cast<i32>(pattern_left(lba, j))));
    EXPECT_EQ(C.response[6] | C.response[7] << 8, peak);
  }
}

TEST_F(Audio, EndOfTrackGoesOnOrStops) {
  // The track ends where the next one's pregap starts, not at its index 1, so next - 1 is the last
  // sector of track 2.
  const i32 next = static_cast<i32>(cdrom_track_pregap_start(cdrom_disc, 3));
  // Without auto-pause the next audio track follows.
  C.play_active = 1;
  C.play_track = 2;
  C.play_lba = next - 1;
  C.play_delay = 1;
  cdrom_play_step(1);
  EXPECT_TRUE(C.play_active);
  EXPECT_EQ(C.play_track, 3);
  // With auto-pause play stops with INT4.
  reset(xa_disc().c_str());
  C.mode = CDROM_MODE_AUTOPAUSE;
  // 0x82 has the play bit (0x80) set, so the check after the step can show that stopping clears
  // it.
  C.stat = 0x82;
  C.play_active = 1;
  C.play_track = 2;
  C.play_lba = next - 1;
  C.play_delay = 1;
  cdrom_play_step(1);
  EXPECT_FALSE(C.play_active);
  EXPECT_EQ(C.irq_flag, 4);
  EXPECT_EQ(C.stat & 0x80, 0);
  // The last track ends at the lead-out.
  reset(xa_disc().c_str());
  C.play_active = 1;
  C.play_track = 3;
  // Auto-pause is not set here: with no track to follow, play stops with INT4 anyway.
  C.play_lba = static_cast<i32>(cdrom_leadout(cdrom_disc)) - 1;
  C.play_delay = 1;
  cdrom_play_step(1);
  EXPECT_FALSE(C.play_active);
  EXPECT_EQ(C.irq_flag, 4);
}

TEST_F(Audio, BacklogOfMoreThan16SectorsIsDropped) {
  C.play_active = 1;
  C.play_track = 2;
  C.play_lba = static_cast<i32>(cdrom_track_start(cdrom_disc, 2));
  C.play_delay = 1;
  drain();
  // One step in which 20 sectors fall due. 16 are played, and the other 4 are dropped rather than
  // carried over.
  cdrom_play_step(CDROM_PERIOD_1X * 20);
  EXPECT_EQ(C.play_sectors, 16u);
  // The delay starts again at a full period, so the dropped sectors leave no debt that would make
  // later ones come early.
  EXPECT_EQ(C.play_delay, static_cast<i32>(CDROM_PERIOD_1X));
  EXPECT_EQ(drain().size(), 16u * 588u);
}

}  // namespace
