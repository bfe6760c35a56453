/*
 * Parses an ELF64 image held in memory into a table of defined dynamic symbols and loadable
 * segments, then answers lookups from that table. elf_read_fd supplies the bytes, elf_read_exports
 * builds the table, elf_find_symbol picks an entry and elf_symbol_u32 maps its address back to a
 * file offset. The last step needs the same bytes again, since the table holds offsets and not
 * contents. Both readers fill their output only on success, so a failure leaves the caller's
 * object as it was.
 */
#include "platform/elf_dynsym.h"

#include <unistd.h>

#include <cstring>

namespace {

constexpr u32 SHT_DYNSYM = 11;
constexpr u32 SHT_STRTAB = 3;
constexpr u32 PT_LOAD = 1;
constexpr std::size_t MAX_FILE = 256u << 20;

// Built from single bytes, so neither the alignment of a field nor the byte order of the host
// matters.
u16 rd16(const u8* p) { return static_cast<u16>(p[0] | (p[1] << 8)); }
u32 rd32(const u8* p) { return static_cast<u32>(rd16(p)) | (static_cast<u32>(rd16(p + 2)) << 16); }
u64 rd64(const u8* p) { return static_cast<u64>(rd32(p)) | (static_cast<u64>(rd32(p + 4)) << 32); }

// [off, off + len) inside a buffer of `size` bytes, without overflow.
bool fits(u64 off, u64 len, std::size_t size) { return off <= size && len <= size - off; }

bool fail(std::string* error, const char* why) {
  if (error) *error = why;
  return false;
}

}  // namespace

bool elf_read_exports(const u8* data, std::size_t size, elf_export_table* out, std::string* error) {
  elf_export_table t;
  // 64 bytes is the whole ELF64 header, which covers every fixed offset read from it below.
  if (size < 64 || std::memcmp(data, "\x7f" "ELF", 4) != 0) return fail(error, "not an ELF file");
  if (data[4] != 2 || data[5] != 1) return fail(error, "not a 64-bit little-endian ELF file");
  u16 type = rd16(data + 16);
  if (type != 3 && type != 2) return fail(error, "not a shared object");
  u64 phoff = rd64(data + 32), shoff = rd64(data + 40);
  u16 phentsize = rd16(data + 54), phnum = rd16(data + 56);
  u16 shentsize = rd16(data + 58), shnum = rd16(data + 60);
  if (phnum != 0) {
    // The product of two 16-bit values cannot overflow in 64 bits. Larger entries are accepted and
    // stepped over by their stated size.
    if (phentsize < 56 || !fits(phoff, static_cast<u64>(phentsize) * phnum, size))
      return fail(error, "program headers outside the file");
    for (u16 i = 0; i < phnum; ++i) {
      const u8* ph = data + phoff + static_cast<u64>(i) * phentsize;
      if (rd32(ph) != PT_LOAD) continue;
      elf_export_table::segment s;
      s.offset = rd64(ph + 8);
      s.vaddr = rd64(ph + 16);
      s.filesz = rd64(ph + 32);
      if (!fits(s.offset, s.filesz, size)) return fail(error, "segment outside the file");
      t.segments.push_back(s);
    }
  }
  if (shnum == 0 || shentsize < 64 || !fits(shoff, static_cast<u64>(shentsize) * shnum, size))
    return fail(error, "section headers outside the file");
  const u8* dynsym = nullptr;
  for (u16 i = 0; i < shnum; ++i) {
    const u8* sh = data + shoff + static_cast<u64>(i) * shentsize;
    if (rd32(sh + 4) == SHT_DYNSYM) {
      dynsym = sh;
      break;
    }
  }
  if (dynsym == nullptr) return fail(error, "no dynamic symbol table");
  u64 symoff = rd64(dynsym + 24), symsize = rd64(dynsym + 32), entsize = rd64(dynsym + 56);
  u32 link = rd32(dynsym + 40);
  // The minimum of 24 covers the fields read from each entry and also keeps the division for the
  // count from dividing by zero.
  if (entsize < 24 || !fits(symoff, symsize, size)) return fail(error, "symbol table outside the file");
  if (link >= shnum) return fail(error, "symbol table names no string table");
  const u8* strsh = data + shoff + static_cast<u64>(link) * shentsize;
  if (rd32(strsh + 4) != SHT_STRTAB) return fail(error, "symbol table names no string table");
  u64 stroff = rd64(strsh + 24), strsize = rd64(strsh + 32);
  if (!fits(stroff, strsize, size)) return fail(error, "string table outside the file");
  const char* strtab = reinterpret_cast<const char*>(data + stroff);
  u64 count = symsize / entsize;
  // Entry 0 is the reserved null symbol. A partial entry at the end is dropped by the division:
  // 100 bytes at 24 each give 4 entries.
  for (u64 i = 1; i < count; ++i) {
    const u8* s = data + symoff + i * entsize;
    u32 name = rd32(s);
    u8 info = s[4];
    u16 shndx = rd16(s + 6);
    if (shndx == 0) continue;  // undefined: an import
    if (name >= strsize) return fail(error, "symbol name outside the string table");
    // The search stops at the end of the string table, and the check above leaves it at least one
    // byte to look at.
    const void* end = std::memchr(strtab + name, 0, strsize - name);
    if (end == nullptr) return fail(error, "symbol name not terminated");
    elf_symbol sym;
    sym.name.assign(strtab + name, static_cast<const char*>(end));
    // The low four bits are the type; the binding in the high bits is dropped, so local and weak
    // definitions are listed too.
    sym.type = info & 0xF;
    sym.value = rd64(s + 8);
    sym.size = rd64(s + 16);
    t.symbols.push_back(std::move(sym));
  }
  *out = std::move(t);
  return true;
}

bool elf_read_fd(int fd, std::vector<u8>* out, std::string* error) {
  std::vector<u8> bytes;
  u8 buf[65536];
  off_t at = 0;
  for (;;) {
    ssize_t n = pread(fd, buf, sizeof buf, at);
    if (n < 0) return fail(error, "cannot read the file");
    if (n == 0) break;
    // Tested before the append, so the buffer never passes the cap; a file of exactly that size is
    // still read.
    if (bytes.size() + static_cast<std::size_t>(n) > MAX_FILE) return fail(error, "file too large");
    bytes.insert(bytes.end(), buf, buf + n);
    at += n;
  }
  *out = std::move(bytes);
  return true;
}

// The first match in table order wins. The pointer is into table.symbols and lasts only until that
// vector changes.
const elf_symbol* elf_find_symbol(const elf_export_table& table, const char* name) {
  for (const elf_symbol& s : table.symbols)
    if (s.name == name) return &s;
  return nullptr;
}

bool elf_symbol_u32(const elf_export_table& table, const u8* data, std::size_t size,
                    const elf_symbol& sym, u32* value) {
  if (sym.size < 4) return false;
  for (const elf_export_table::segment& seg : table.segments) {
    // Compares by subtraction so that no sum can wrap. With vaddr 0x1000, filesz 0x200 and offset
    // 0x400, a symbol at 0x11FC has exactly 4 bytes left and is read at 0x5FC; one at 0x11FD is
    // passed over. Zero-filled data past filesz has no bytes in the file and matches nothing.
    if (sym.value < seg.vaddr || sym.value - seg.vaddr > seg.filesz || seg.filesz - (sym.value - seg.vaddr) < 4)
      continue;
    u64 off = seg.offset + (sym.value - seg.vaddr);
    // Checked again because data and size come from the caller, apart from the table.
    if (!fits(off, 4, size)) return false;
    *value = rd32(data + off);
    return true;
  }
  return false;
}
