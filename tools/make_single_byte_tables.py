#!/usr/bin/env python3
"""Writes conversion/text/single_byte_tables.inc from the GNU C library's iconv.

The single-byte encodings a GPX may declare beyond expat's own, read alike on
every system: the tables are iconv's (glibc, through ctypes), so that Linux
reads them as it did when it asked iconv itself.

Each encoding is named by
- every name iconv knows for it (its gconv-modules aliases, and for the two
  encodings iconv has built in, their IANA names), kept only where iconv_open
  gives the same table under that name;
- the forms Windows took for its code page: windows-N, x-cpN, cpN and ibmN,
  and the ISO-8859 parts also as iso_8859-N and iso8859-N;
- the few names other programs write for the two Mac encodings.
Names are matched without regard to case, so they are written in lower case.

The bytes below 80 hex must read as ASCII (expat refuses an encoding whose
declaration it cannot read), so only the upper half is written. Run it on
Debian again with
    python3 tools/make_single_byte_tables.py > conversion/text/single_byte_tables.inc
"""
import ctypes
import ctypes.util
import glob
import subprocess
import sys

# (iconv's module name, the Windows code pages of the same encoding).
ENCODINGS = [
    ("ANSI_X3.4-1968", [20127]),
    ("ISO-8859-1", [28591]),
    ("ISO-8859-2", [28592]),
    ("ISO-8859-3", [28593]),
    ("ISO-8859-4", [28594]),
    ("ISO-8859-5", [28595]),
    ("ISO-8859-6", [28596]),
    ("ISO-8859-7", [28597]),
    ("ISO-8859-8", [28598]),
    ("ISO-8859-9", [28599]),
    ("ISO-8859-10", []),
    ("ISO-8859-11", []),
    ("TIS-620", []),
    ("ISO-8859-13", [28603]),
    ("ISO-8859-14", []),
    ("ISO-8859-15", [28605]),
    ("ISO-8859-16", []),
    ("CP1250", [1250]),
    ("CP1251", [1251]),
    ("CP1252", [1252]),
    ("CP1253", [1253]),
    ("CP1254", [1254]),
    ("CP1255", [1255]),
    ("CP1256", [1256]),
    ("CP1257", [1257]),
    ("CP1258", [1258]),
    ("IBM874", [874]),
    ("IBM437", [437]),
    ("CP737", [737]),
    ("CP775", [775]),
    ("IBM850", [850]),
    ("IBM852", [852]),
    ("IBM855", [855]),
    ("IBM857", [857]),
    ("IBM858", [858]),
    ("IBM860", [860]),
    ("IBM861", [861]),
    ("IBM862", [862]),
    ("IBM863", [863]),
    ("IBM865", [865]),
    ("IBM866", [866]),
    ("IBM869", [869]),
    ("KOI8-R", [20866]),
    ("KOI8-U", [21866]),
    ("MACINTOSH", [10000]),
    ("MAC-CENTRALEUROPE", [10029]),
]

# The names of what glibc has built in, which gconv-modules does not list.
BUILT_IN = {
    "ANSI_X3.4-1968": ["US-ASCII", "ASCII", "ISO-IR-6", "ANSI_X3.4-1986", "ISO_646.IRV:1991",
                       "ISO646-US", "US", "IBM367", "CP367", "CSASCII"],
}

# Names that other programs write and iconv does not know (Java's, .NET's).
OTHER_NAMES = {
    "MACINTOSH": ["x-mac-roman"],
    "MAC-CENTRALEUROPE": ["x-mac-ce", "x-mac-centraleurope"],
}

libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
libc.iconv_open.restype = ctypes.c_void_p
libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
libc.iconv.restype = ctypes.c_size_t
libc.iconv.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_char_p),
                       ctypes.POINTER(ctypes.c_size_t), ctypes.POINTER(ctypes.c_char_p),
                       ctypes.POINTER(ctypes.c_size_t)]
libc.iconv_close.argtypes = [ctypes.c_void_p]
libc.gnu_get_libc_version.restype = ctypes.c_char_p


def table(name):
    """Each byte's code point by iconv, None where it leaves the byte undefined;
    None for the whole when iconv knows no such encoding."""
    converter = libc.iconv_open(b"UTF-32LE", name.encode())
    if converter is None or converter == ctypes.c_void_p(-1).value:
        return None
    codes = []
    try:
        for byte in range(256):
            libc.iconv(converter, None, None, None, None)
            source = ctypes.create_string_buffer(bytes([byte]), 1)
            target = ctypes.create_string_buffer(16)
            source_at = ctypes.c_char_p(ctypes.addressof(source))
            target_at = ctypes.c_char_p(ctypes.addressof(target))
            source_left = ctypes.c_size_t(1)
            target_left = ctypes.c_size_t(16)
            if libc.iconv(converter, ctypes.byref(source_at), ctypes.byref(source_left),
                          ctypes.byref(target_at), ctypes.byref(target_left)) == 2**64 - 1:
                codes.append(None)
                continue
            # CP1255 and CP1258 hold a letter back for a mark that may follow.
            libc.iconv(converter, None, None, ctypes.byref(target_at), ctypes.byref(target_left))
            written = target.raw[:16 - target_left.value]
            if len(written) != 4:
                raise SystemExit("%s: byte %02X is not one character" % (name, byte))
            codes.append(int.from_bytes(written, "little"))
    finally:
        libc.iconv_close(converter)
    return codes


def aliases():
    """iconv's module name -> the aliases gconv-modules gives it."""
    found = {}
    files = sorted(glob.glob("/usr/lib/*/gconv/gconv-modules") +
                   glob.glob("/usr/lib/*/gconv/gconv-modules.d/*.conf"))
    for path in files:
        with open(path, encoding="ascii") as lines:
            for line in lines:
                words = line.split()
                if len(words) >= 3 and words[0] == "alias":
                    found.setdefault(words[2].rstrip("/"), []).append(words[1].rstrip("/"))
    return found


def debian_version():
    try:
        return subprocess.run(["dpkg-query", "-W", "-f=${Version}", "libc6"], check=True,
                              capture_output=True, text=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return "unknown"


def main():
    known = aliases()
    entries = []
    names = {}
    for module, code_pages in ENCODINGS:
        codes = table(module)
        if codes is None:
            raise SystemExit("iconv knows no " + module)
        for byte in range(0x80):
            if codes[byte] != byte:
                raise SystemExit("%s: byte %02X is not ASCII" % (module, byte))
        if any(code is not None and code > 0xFFFD for code in codes):
            raise SystemExit(module + ": a character beyond U+FFFD")
        index = len(entries)
        entries.append((module, codes))
        candidates = [module] + known.get(module, []) + BUILT_IN.get(module, [])
        if module.startswith("ISO-8859-"):
            part = module[len("ISO-8859-"):]
            candidates += ["iso_8859-" + part, "iso8859-" + part]
        windows = []
        for number in code_pages:
            windows += ["%s%d" % (prefix, number) for prefix in ("windows-", "x-cp", "cp", "ibm")]
        for name in candidates + windows + OTHER_NAMES.get(module, []):
            lower = name.lower()
            if lower in names:
                if names[lower] != index:
                    raise SystemExit("%s names both %s and %s"
                                     % (name, entries[names[lower]][0], module))
                continue
            # A name iconv reads otherwise (or not at all) is still Windows's
            # or another program's.
            if name in candidates and table(name) != codes:
                continue
            names[lower] = index

    out = sys.stdout
    out.write("// Generated by tools/make_single_byte_tables.py from the GNU C library's iconv\n"
              "// %s (Debian's libc6 %s); do not edit by hand.\n\n"
              % (libc.gnu_get_libc_version().decode(), debian_version()))
    out.write("// Each encoding's characters for the bytes 80 to FF hex (below them, ASCII);\n"
              "// kUndefined where iconv defines none.\n")
    out.write("constexpr std::array<SingleByteTable, %d> kSingleByteTables{{\n" % len(entries))
    for module, codes in entries:
        out.write("    {\"%s\",\n     {{" % module)
        upper = ["0x%04X" % (0xFFFF if code is None else code) for code in codes[0x80:]]
        for row in range(0, 128, 8):
            out.write(("" if row == 0 else "       ") + ", ".join(upper[row:row + 8]))
            out.write(",\n" if row < 120 else "}}},\n")
    out.write("}};\n\n")
    out.write("// Every name, in lower case and sorted, with its encoding's place above.\n")
    out.write("constexpr std::array<EncodingName, %d> kEncodingNames{{\n" % len(names))
    for lower in sorted(names):
        out.write("    {\"%s\", %d},  // %s\n" % (lower, names[lower], entries[names[lower]][0]))
    out.write("}};\n")


if __name__ == "__main__":
    main()
