// FLAC payloads of the "flac" and "cdfl" codecs: bare FLAC frames of 16-bit
// stereo at 44,100 Hz, without the stream marker or STREAMINFO. libFLAC is
// fed a made-up 42-byte stream start followed by the payload; samples are
// taken in the order the frames deliver them (never by the frames' sample
// numbers).
#include <FLAC/stream_decoder.h>

#include <cstring>

#include "cdrom/chd_flac.h"

namespace {

constexpr u32 k_prefix_bytes = 42;

// One decode call's state, passed to the callbacks through libFLAC's user pointer. pairs_done
// never exceeds pairs_wanted, which keeps the subtraction in on_write from wrapping.
struct flac_job {
  u8 prefix[k_prefix_bytes];
  const u8* src;
  u32 src_bytes;
  u64 position;      // bytes of prefix + src handed to the decoder
  u8* out;
  u32 pairs_wanted;
  u32 pairs_done;
  bool big_endian;
  bool failed;
};

// The 42 bytes are 4 of marker, 4 of block header and 34 of STREAMINFO. Fields left at zero, such
// as the frame sizes, total samples and MD5, mean "unknown" in FLAC.
void make_prefix(u8* p, u32 block_size) {
  std::memcpy(p, "fLaC", 4);
  p[4] = 0x80;  // last metadata block, type STREAMINFO
  p[5] = 0;
  p[6] = 0;
  p[7] = 34;
  u8* si = p + 8;
  std::memset(si, 0, 34);
  si[0] = u8(block_size >> 8);
  si[1] = u8(block_size);
  si[2] = u8(block_size >> 8);
  si[3] = u8(block_size);
  // sample rate (20 bits) | channels - 1 (3) | bits - 1 (5) | total samples (36)
  u64 packed = (u64(44100) << 44) | (u64(1) << 41) | (u64(15) << 36);
  // With these fixed values the eight bytes come out as 0A C4 42 F0 00 00 00 00.
  for (int i = 0; i < 8; ++i) si[10 + i] = u8(packed >> (56 - 8 * i));
}

FLAC__StreamDecoderReadStatus on_read(const FLAC__StreamDecoder*, FLAC__byte buffer[],
                                      size_t* bytes, void* user) {
  flac_job* job = static_cast<flac_job*>(user);
  u64 total = u64(k_prefix_bytes) + job->src_bytes;
  if (job->position >= total) {
    *bytes = 0;
    return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
  }
  size_t n = 0;
  // One request may straddle both parts: prefix bytes go singly, the payload in one copy cut to
  // the room left in the buffer.
  while (n < *bytes && job->position < total) {
    if (job->position < k_prefix_bytes) {
      buffer[n++] = job->prefix[job->position++];
    } else {
      u64 at = job->position - k_prefix_bytes;
      size_t take = size_t(job->src_bytes - at);
      if (take > *bytes - n) take = *bytes - n;
      std::memcpy(buffer + n, job->src + at, take);
      n += take;
      job->position += take;
    }
  }
  *bytes = n;
  return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

// libFLAC subtracts the input it still holds unread from this figure to get its decode position.
FLAC__StreamDecoderTellStatus on_tell(const FLAC__StreamDecoder*, FLAC__uint64* offset,
                                      void* user) {
  *offset = static_cast<flac_job*>(user)->position;
  return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderWriteStatus on_write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                        const FLAC__int32* const buffer[], void* user) {
  flac_job* job = static_cast<flac_job*>(user);
  u32 n = frame->header.blocksize;
  // A frame that would run past the wanted pairs fails the whole decode instead of being cut
  // short, and none of it is written.
  if (frame->header.channels != 2 || frame->header.bits_per_sample != 16 ||
      n > job->pairs_wanted - job->pairs_done) {
    job->failed = true;
    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  }
  u8* dst = job->out + u64(job->pairs_done) * 4;
  for (u32 i = 0; i < n; ++i) {
    for (int ch = 0; ch < 2; ++ch) {
      // Each channel arrives as its own array of signed 32-bit values. The cast keeps the low 16
      // bits: -2 becomes 0xFFFE, stored as FF FE in big-endian order.
      u16 s = u16(buffer[ch][i]);
      if (job->big_endian) {
        dst[0] = u8(s >> 8);
        dst[1] = u8(s);
      } else {
        dst[0] = u8(s);
        dst[1] = u8(s >> 8);
      }
      dst += 2;
    }
  }
  job->pairs_done += n;
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

// libFLAC can resynchronise and carry on after an error, so this flag is what makes
// chd_flac_decode stop.
void on_error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* user) {
  static_cast<flac_job*>(user)->failed = true;
}

}  // namespace

struct chd_flac_state {
  FLAC__StreamDecoder* decoder = nullptr;
};

void chd_flac_free(chd_flac_state* s) {
  if (!s) return;
  if (s->decoder) FLAC__stream_decoder_delete(s->decoder);
  delete s;
}

// Halving rounds down. For 4704 pairs and a limit of 2048 it goes 4704, 2352, 1176.
u32 chd_flac_block_size(u32 pairs, u32 limit) {
  u32 b = pairs;
  while (b > limit) b /= 2;
  return b;
}

bool chd_flac_decode(chd_flac_state** state, const u8* src, u32 src_bytes, u8* out, u32 pairs,
                     bool big_endian, u32 block_size, u32* consumed) {
  if (!*state) *state = new chd_flac_state;
  chd_flac_state* s = *state;
  if (!s->decoder) {
    s->decoder = FLAC__stream_decoder_new();
    if (!s->decoder) return false;
  }
  // STREAMINFO stores block sizes in 16 bits, and FLAC's smallest is 16.
  if (block_size < 16 || block_size > 65535) return false;
  flac_job job{};
  make_prefix(job.prefix, block_size);
  job.src = src;
  job.src_bytes = src_bytes;
  job.out = out;
  job.pairs_wanted = pairs;
  job.big_endian = big_endian;
  if (FLAC__stream_decoder_init_stream(s->decoder, on_read, nullptr, on_tell, nullptr, nullptr,
                                       on_write, nullptr, on_error,
                                       &job) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
    return false;
  bool ok = true;
  // Each pass handles one metadata block or one frame, so the first passes add no pairs.
  while (job.pairs_done < job.pairs_wanted) {
    if (!FLAC__stream_decoder_process_single(s->decoder) || job.failed) {
      ok = false;
      break;
    }
    // process_single also returns true at the end of the stream, so without this test a short
    // payload would loop forever.
    FLAC__StreamDecoderState st = FLAC__stream_decoder_get_state(s->decoder);
    if (st == FLAC__STREAM_DECODER_END_OF_STREAM || st == FLAC__STREAM_DECODER_ABORTED) {
      ok = false;
      break;
    }
  }
  if (ok && consumed) {
    FLAC__uint64 pos = 0;
    // The position counts the prefix too: 1042 means 1000 payload bytes.
    if (!FLAC__stream_decoder_get_decode_position(s->decoder, &pos) || pos < k_prefix_bytes ||
        pos - k_prefix_bytes > src_bytes)
      ok = false;
    else
      *consumed = u32(pos - k_prefix_bytes);
  }
  // Puts the decoder back in the uninitialised state that the next init_stream requires, and ends
  // its use of the local job.
  FLAC__stream_decoder_finish(s->decoder);
  return ok && !job.failed && job.pairs_done == job.pairs_wanted;
}
