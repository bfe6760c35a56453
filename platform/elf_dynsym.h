// Reads the exported symbols of a 64-bit little-endian ELF shared object
// without loading it: the defined entries of its dynamic symbol table in
// table order, and the bytes behind a data symbol. The native code cache uses
// it to walk a shard's exports and to read its ABI tag before deciding to
// load anything. The reader takes the file's bytes and trusts none of them:
// every offset and size is range-checked, and a malformed file gives false
// with a reason.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/types.h"

struct elf_symbol {
  std::string name;
  u64 value = 0;   // virtual address in the object
  u64 size = 0;
  u8 type = 0;     // STT_* (1 object, 2 function)
};

struct elf_export_table {
  std::vector<elf_symbol> symbols;  // defined dynamic symbols, table order
  // The object's loadable segments (file offset, address, file size), for
  // reading the bytes of a symbol.
  struct segment {
    u64 offset = 0, vaddr = 0, filesz = 0;
  };
  std::vector<segment> segments;
};

// Parses `data` (the whole file). Refuses anything that is not an ELF64
// little-endian shared object or executable with a dynamic symbol table.
bool elf_read_exports(const u8* data, std::size_t size, elf_export_table* out, std::string* error);
// Reads the whole file behind `fd` (from offset 0, at most 256 MiB).
bool elf_read_fd(int fd, std::vector<u8>* bytes, std::string* error);

// The symbol named `name`, or null.
const elf_symbol* elf_find_symbol(const elf_export_table& table, const char* name);
// The little-endian u32 stored at the symbol's address in the file bytes:
// false when the symbol is smaller than 4 bytes or lies outside the file part
// of a loadable segment.
bool elf_symbol_u32(const elf_export_table& table, const u8* data, std::size_t size,
                    const elf_symbol& sym, u32* value);
