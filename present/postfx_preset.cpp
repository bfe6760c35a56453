// The "pfx 1" parser, its resolvers and the preset file loader. A preset is
// read line by line into a copy; the copy is handed over only when every
// line and the end checks passed, so a refused preset leaves nothing behind.
#include "present/postfx_preset.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/file_read.h"

// Turns preset text into passes that own their shader text, and reports the first problem found.
// postfx_load_file and postfx_builtin_preset both go through postfx_parse, differing in where the
// text comes from and which resolver handles "shader" lines. The parse loop splits a line into
// tokens and gives them to parser::directive, which fills the pass opened last; rules that depend
// on the whole preset are checked after the loop. Shader texts are malloc'ed by the resolvers and
// belong to the preset until postfx_preset_free.
const char* const postfx_shader_prelude =
    "#version 330\nin vec2 v_uv; out vec4 o;\n"
    "uniform vec2 u_rcp; uniform vec2 u_size; uniform ivec2 u_org;\n";

namespace {

// Buffer sizes of the tokens (the text is cut silently at size - 1).
constexpr size_t k_word = 32;      // keywords, names, sources, numbers
// The longest accepted value has seven characters, so cutting an overlong word at 15 cannot turn
// it into a valid one.
constexpr size_t k_value = 16;     // the version and the enumerated values
constexpr size_t k_argument = 512; // a shader argument
constexpr i32 k_inner = 200;       // a message before its line prefix

struct span {
  const char* p;
  size_t n;
};

bool token_end(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '#' || c == '\0';
}

// Splits one line into at most `max` tokens; returns how many.
i32 split(const char* p, const char* end, span* out, i32 max) {
  // The range must hold no newline or NUL, because neither is skipped and the loop would stop
  // advancing. postfx_parse ends it at the first of either.
  i32 n = 0;
  while (p < end) {
    if (*p == ' ' || *p == '\t' || *p == '\r') {
      ++p;
      continue;
    }
    // A comment may touch a token: "scale 0.5#half" yields "scale" and "0.5". A blank or
    // comment-only line gives 0 tokens, and postfx_parse then skips it.
    if (*p == '#') break;
    const char* s = p;
    while (p < end && !token_end(*p)) ++p;
    if (n < max) out[n] = {s, static_cast<size_t>(p - s)};
    // Counting continues past max while storing stops, so extra tokens are dropped and the
    // returned count never exceeds the array.
    ++n;
  }
  return n < max ? n : max;
}

void copy_token(const span& t, char* buf, size_t cap) {
  const size_t n = t.n < cap - 1 ? t.n : cap - 1;
  std::memcpy(buf, t.p, n);
  buf[n] = '\0';
}

// A value token that is wholly a number.
bool whole_number(const char* s, float* out) {
  if (*s == '\0') return false;
  char* end = nullptr;
  const float v = std::strtof(s, &end);
  // strtof stops at the first character it cannot use, so "0.5x" leaves end at "x" and is refused.
  if (end == s || *end != '\0') return false;
  *out = v;
  return true;
}

void set_text(char* buf, i32 size, const char* format, ...) __attribute__((format(printf, 3, 4)));
void set_text(char* buf, i32 size, const char* format, ...) {
  // Lets callers pass no message buffer at all; the result code still reports the failure.
  if (buf == nullptr || size <= 0) return;
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buf, static_cast<size_t>(size), format, ap);
  va_end(ap);
}

struct parser {
  post_effect_preset* p;  // the copy being filled
  postfx_shader_resolver resolve;
  const char* base;
  char* err;
  i32 err_size;
  // Raised before a line is split, so messages count from 1 and include blank and comment lines.
  i32 line = 0;
  bool header = false;

  // One directive line: 1 when accepted, 0 with the message in err.
  int directive(const span* t, i32 n);
};

// Returns from the enclosing method, not just from the macro, and reads the parser's err, err_size
// and line. The do/while form makes it a single statement, so it can follow an if without braces.
#define FAIL(...)                                    \
  do {                                               \
    postfx_error(err, err_size, line, __VA_ARGS__);  \
    return 0;                                        \
  } while (0)

int parser::directive(const span* t, i32 n) {
  char key[k_word];
  copy_token(t[0], key, sizeof key);
  // Blank and comment lines never get here, so they may precede "pfx 1". Until that line is
  // accepted, any other directive is refused.
  if (!header) {
    char version[k_value] = "";
    if (n >= 2) copy_token(t[1], version, sizeof version);
    if (std::strcmp(key, "pfx") != 0 || std::strcmp(version, "1") != 0)
      FAIL("expected 'pfx 1' first");
    header = true;
    return 1;
  }
  // Checked before the pass test, so a misspelt word outside a pass is reported as unknown. The
  // end of this method also relies on it: whatever no branch has taken must be "uniform", so a new
  // directive needs both an entry here and a branch of its own.
  static const char* const known[] = {"pass",   "shader", "input",     "scale",  "format",
                                      "filter", "blend",  "generated", "uniform"};
  bool is_known = false;
  for (const char* k : known) is_known = is_known || std::strcmp(key, k) == 0;
  // A second "pfx" line is no directive of a pass either.
  if (!is_known) FAIL("unknown directive '%s'", key);
  if (std::strcmp(key, "pass") == 0) {
    if (n < 2) FAIL("pass needs a name");
    if (p->pass_count >= POSTFX_MAX_PASSES) FAIL("more than %d passes", POSTFX_MAX_PASSES);
    char name[k_word];
    copy_token(t[1], name, sizeof name);
    // Names are compared after being cut to 31 characters, so two longer names with the same first
    // 31 count as duplicates.
    for (i32 i = 0; i < p->pass_count; ++i)
      if (std::strcmp(p->passes[i].name, name) == 0) FAIL("duplicate pass '%s'", name);
    postfx_pass& s = p->passes[p->pass_count++];
    // Zero is the default of every enumerated setting: rgba8, linear, run and replace. Scale is
    // set separately because 0 is outside its range.
    s = postfx_pass{};
    // Copies the whole local buffer, so k_word must not grow beyond POSTFX_NAME_SIZE; the sampler
    // copy below has the same limit.
    std::memcpy(s.name, name, sizeof name);
    s.scale = 1.0f;
    return 1;
  }
  if (p->pass_count == 0) FAIL("'%s' outside a pass", key);
  const i32 current = p->pass_count - 1;
  postfx_pass& s = p->passes[current];
  if (std::strcmp(key, "shader") == 0) {
    if (n < 2) FAIL("shader needs an argument");
    char arg[k_argument];
    copy_token(t[1], arg, sizeof arg);
    char msg[POSTFX_RESOLVER_MSG] = "";
    char* text = resolve(arg, base, msg, sizeof msg);
    if (text == nullptr) FAIL("%s", msg);
    // A repeated "shader" line replaces the earlier text. The new one is resolved first, so on
    // failure the pass still holds the old text and the cleanup in postfx_parse frees it.
    std::free(s.shader);
    s.shader = text;
    return 1;
  }
  if (std::strcmp(key, "input") == 0) {
    if (n < 3) FAIL("input <sampler> <source>");
    if (s.input_count >= POSTFX_MAX_INPUTS) FAIL("more than %d inputs", POSTFX_MAX_INPUTS);
    char sampler[k_word], source[k_word];
    copy_token(t[1], sampler, sizeof sampler);
    copy_token(t[2], source, sizeof source);
    i32 from;
    if (std::strcmp(source, "source") == 0) {
      from = POSTFX_INPUT_SOURCE;
    } else if (std::strcmp(source, "source_down") == 0) {
      from = POSTFX_INPUT_SOURCE_DOWN;
    } else if (std::strcmp(source, "mask") == 0) {
      from = POSTFX_INPUT_MASK;
    } else if (std::strcmp(source, "previous") == 0) {
      if (current == 0) FAIL("the first pass has no previous");
      from = current - 1;
    } else {
      // A marker that is neither a pass index nor one of the POSTFX_INPUT_* values. Only passes
      // before the current one are searched, so a pass cannot read itself or a later one. The
      // reserved words are tested first and win over a pass of the same name.
      from = -100;
      for (i32 i = 0; i < current; ++i)
        if (std::strcmp(p->passes[i].name, source) == 0) from = i;
      if (from == -100)
        FAIL("unknown input '%s' (source, mask, previous or an earlier pass)", source);
    }
    if (from == POSTFX_INPUT_MASK) p->uses_mask = 1;
    postfx_input& in = s.inputs[s.input_count++];
    std::memcpy(in.sampler, sampler, sizeof sampler);
    in.source = from;
    return 1;
  }
  if (std::strcmp(key, "scale") == 0) {
    float v = 0.0f;
    if (n >= 2) {
      char num[k_word];
      copy_token(t[1], num, sizeof num);
      v = std::strtof(num, nullptr);
    }
    // Written as a negated range so that NaN fails too. A missing value leaves v at 0 and gets the
    // same message.
    if (!(v > 0.0f && v <= 4.0f)) FAIL("scale must be in (0, 4]");
    s.scale = v;
    return 1;
  }
  // The four enumerated settings: their names, values and messages.
  struct choice {
    const char* key;
    // The position in this pair is the number stored in the pass, so the order must follow the
    // enums: "rgba16f" at index 1 is POSTFX_FORMAT_RGBA16F.
    const char* values[2];
    i32 postfx_pass::*field;
    const char* message;
  };
  static const choice choices[] = {
      {"format", {"rgba8", "rgba16f"}, &postfx_pass::format, "format must be rgba8 or rgba16f"},
      {"filter", {"linear", "nearest"}, &postfx_pass::filter, "filter must be linear or nearest"},
      {"blend", {"replace", "screen"}, &postfx_pass::blend, "blend must be replace or screen"},
      {"generated", {"run", "reuse"}, &postfx_pass::generated, "generated must be reuse or run"},
  };
  for (const choice& c : choices) {
    if (std::strcmp(key, c.key) != 0) continue;
    char value[k_value] = "";
    if (n >= 2) copy_token(t[1], value, sizeof value);
    for (i32 i = 0; i < 2; ++i)
      if (n >= 2 && std::strcmp(value, c.values[i]) == 0) {
        s.*c.field = i;
        return 1;
      }
    FAIL("%s", c.message);
  }
  // "uniform" name value...
  if (s.uniform_count >= POSTFX_MAX_UNIFORMS) FAIL("more than %d uniforms", POSTFX_MAX_UNIFORMS);
  if (n < 2) FAIL("uniform needs a name");
  postfx_uniform u{};
  copy_token(t[1], u.name, sizeof u.name);
  // The first two tokens are the keyword and the name: "uniform u_dir 1 0" has n = 4 and so two
  // values.
  u.count = n - 2 < 4 ? n - 2 : 4;
  if (u.count < 1) FAIL("uniform '%s' needs 1..4 values", u.name);
  for (i32 i = 0; i < u.count; ++i) {
    char num[k_word];
    copy_token(t[2 + i], num, sizeof num);
    if (!whole_number(num, &u.values[i])) FAIL("bad number '%s'", num);
  }
  // Stored only once every number has parsed, so a refused line adds no half-filled uniform.
  s.uniforms[s.uniform_count++] = u;
  return 1;
}

#undef FAIL

}  // namespace

void postfx_error(char* buf, i32 size, i32 line, const char* format, ...) {
  char inner[k_inner];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(inner, sizeof inner, format, ap);
  va_end(ap);
  set_text(buf, size, "line %d: %s", line, inner);
}

// Walks all the slots, not just pass_count, so the preset must have been zeroed or parsed before.
// Clearing each pointer makes a second call harmless.
void postfx_preset_free(post_effect_preset* preset) {
  if (preset == nullptr) return;
  for (postfx_pass& s : preset->passes) {
    std::free(s.shader);
    s.shader = nullptr;
  }
  preset->pass_count = 0;
}

int postfx_parse(const char* text, const char* name, postfx_shader_resolver resolver,
                 const char* base_folder, post_effect_preset* out, char* err, i32 err_size) {
  if (out == nullptr) return 0;
  std::memset(out, 0, sizeof *out);
  if (err && err_size > 0) err[0] = '\0';
  auto copy = std::make_unique<post_effect_preset>();
  if (name) {
    std::strncpy(copy->name, name, sizeof copy->name - 1);
    copy->name[sizeof copy->name - 1] = '\0';
  }
  parser ps{copy.get(), resolver ? resolver : postfx_resolve_builtin,
            base_folder ? base_folder : "", err, err_size};
  const char* p = text ? text : "";
  int ok = 1;
  while (ok && *p) {
    const char* end = std::strchr(p, '\n');
    if (end == nullptr) end = p + std::strlen(p);
    ++ps.line;
    span t[6];
    const i32 n = split(p, end, t, 6);
    if (n > 0) ok = ps.directive(t, n);
    // Steps over the newline, or stays on the final NUL so that the loop ends.
    p = *end ? end + 1 : end;
  }
  if (ok && !ps.header) {
    postfx_error(err, err_size, ps.line, "empty preset");
    ok = 0;
  } else if (ok && copy->pass_count == 0) {
    postfx_error(err, err_size, ps.line, "no passes");
    ok = 0;
  }
  for (i32 i = 0; ok && i < copy->pass_count; ++i)
    if (copy->passes[i].shader == nullptr) {
      set_text(err, err_size, "pass '%s' has no shader", copy->passes[i].name);
      ok = 0;
    }
  // Which pass is last is known only now, so the blend rule cannot be checked while reading lines.
  for (i32 i = 0; ok && i + 1 < copy->pass_count; ++i)
    if (copy->passes[i].blend == POSTFX_BLEND_SCREEN) {
      set_text(err, err_size, "pass '%s': only the last pass may blend", copy->passes[i].name);
      ok = 0;
    }
  if (!ok) {
    postfx_preset_free(copy.get());
    return 0;
  }
  postfx_pass& last = copy->passes[copy->pass_count - 1];
  // Overrides whatever the text said for the last pass, without an error: "scale 0.5" there still
  // ends up as 1.
  last.scale = 1.0f;
  last.generated = POSTFX_GENERATED_RUN;
  // The struct copy hands the shader pointers to the caller. Deleting the working copy does not
  // free them, as the struct has no destructor, so each text keeps one owner.
  std::memcpy(out, copy.get(), sizeof *out);
  return 1;
}

char* postfx_resolve_builtin(const char* argument, const char* base_folder, char* msg,
                             i32 msg_size) {
  (void)base_folder;
  static const char prefix[] = "builtin:";
  if (std::strncmp(argument, prefix, sizeof prefix - 1) != 0) {
    set_text(msg, msg_size, "built-in presets take built-in shaders only: '%s'", argument);
    return nullptr;
  }
  const char* bare = argument + sizeof prefix - 1;
  const char* text = postfx_builtin_shader(bare);
  if (text == nullptr) {
    set_text(msg, msg_size, "unknown built-in shader '%s'", bare);
    return nullptr;
  }
  // A pass releases its shader with free, so the constant text has to be duplicated on the heap.
  char* copy = strdup(text);
  if (copy == nullptr) set_text(msg, msg_size, "out of memory");
  return copy;
}

char* postfx_resolve_shader(const char* argument, const char* base_folder, char* msg,
                            i32 msg_size) {
  if (std::strncmp(argument, "builtin:", 8) == 0)
    return postfx_resolve_builtin(argument, base_folder, msg, msg_size);
  std::string path = argument;
  // With folder "fx", "blur.glsl" becomes "fx/blur.glsl". An empty folder leaves the argument as
  // it is.
  if (argument[0] != '/' && base_folder && base_folder[0])
    path = std::string(base_folder) + "/" + argument;
  return postfx_read_file(path.c_str(), msg, msg_size);
}

char* postfx_read_file(const char* path, char* err, i32 err_size) {
  // Checked on its descriptor: a FIFO or a folder is refused at once.
  std::FILE* f = file_open_stream(path, file_links::follow, k_file_any_size);
  if (f == nullptr) {
    set_text(err, err_size, "cannot open '%s'", path);
    return nullptr;
  }
  // Read in pieces up to one byte past the limit: sizes that a seek reports
  // are not trusted (pipes, folders, files that grow).
  size_t cap = 65536, len = 0;
  char* buf = static_cast<char*>(std::malloc(cap + 1));
  char* result = nullptr;
  while (buf != nullptr) {
    if (len == cap) {
      // Capacity doubles from 65536 to 1048576 and then grows by one last byte. That byte tells a
      // file of exactly the limit, which is accepted, from a longer one. The extra byte in each
      // allocation is for the NUL.
      const size_t grown = cap * 2 > POSTFX_FILE_LIMIT + 1 ? POSTFX_FILE_LIMIT + 1 : cap * 2;
      char* more = static_cast<char*>(std::realloc(buf, grown + 1));
      if (more == nullptr) {
        std::free(buf);
        buf = nullptr;
        break;
      }
      buf = more;
      cap = grown;
    }
    const size_t got = std::fread(buf + len, 1, cap - len, f);
    len += got;
    if (len > POSTFX_FILE_LIMIT) {
      set_text(err, err_size, "'%s' too large", path);
      break;
    }
    // The buffer has room at every read, so 0 bytes means the end of the file or a read error, and
    // ferror tells which.
    if (got == 0) {
      if (std::ferror(f)) {
        set_text(err, err_size, "cannot open '%s'", path);
        break;
      }
      buf[len] = '\0';
      result = buf;
      // Ownership moves to result, so the free after the loop releases the buffer only on failure.
      buf = nullptr;
      break;
    }
  }
  if (buf == nullptr && result == nullptr && len <= POSTFX_FILE_LIMIT)
    set_text(err, err_size, "out of memory");
  std::free(buf);
  std::fclose(f);
  return result;
}

int postfx_load_file(const char* path, post_effect_preset* out, char* err, i32 err_size) {
  // Needed here as well, because a failed read returns before postfx_parse would clear the output.
  if (out) std::memset(out, 0, sizeof *out);
  char* text = postfx_read_file(path, err, err_size);
  if (text == nullptr) return 0;
  const char* slash = std::strrchr(path, '/');
  const char* back = std::strrchr(path, '\\');
  // Takes the later of the two separators, so both "/" and "\" can end the folder part.
  const char* cut = slash > back ? slash : back;
  const std::string folder = cut ? std::string(path, static_cast<size_t>(cut - path)) : "";
  const int ok = postfx_parse(text, path, postfx_resolve_shader, folder.c_str(), out, err, err_size);
  // Nothing in the preset points into this text: names and numbers were copied, and shaders have
  // their own allocations.
  std::free(text);
  return ok;
}

int postfx_builtin_preset(const char* name, post_effect_preset* out, char* err, i32 err_size) {
  const char* text = postfx_builtin_preset_text(name);
  if (text == nullptr) {
    if (out) std::memset(out, 0, sizeof *out);
    set_text(err, err_size, "unknown preset '%s'", name ? name : "");
    return 0;
  }
  return postfx_parse(text, name, postfx_resolve_builtin, "", out, err, err_size);
}

i32 postfx_set_uniform(post_effect_preset* preset, const char* name, i32 count,
                       const float* values) {
  if (preset == nullptr || name == nullptr) return 0;
  i32 changed = 0;
  // Covers all the passes, so setting "u_dir" on the bloom preset changes its six blur passes and
  // returns 6.
  for (i32 i = 0; i < preset->pass_count; ++i) {
    postfx_pass& s = preset->passes[i];
    for (i32 k = 0; k < s.uniform_count; ++k) {
      postfx_uniform& u = s.uniforms[k];
      if (std::strcmp(u.name, name) != 0) continue;
      if (count >= 1) {
        u.count = count < 4 ? count : 4;
        // A null values pointer stores zeros.
        for (i32 j = 0; j < u.count; ++j) u.values[j] = values ? values[j] : 0.0f;
      } else {
        // The old values stay in place, but a later call with count 1 or more overwrites those it
        // covers.
        u.count = count;
      }
      ++changed;
    }
  }
  return changed;
}
