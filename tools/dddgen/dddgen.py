#!/usr/bin/env python3
"""dddgen: builds driver data files (.DDD) from a JSON model description.

Nothing in the driver writes the data-file format, so this tool is how printer
models are made. It is written independently of the C++ reader on purpose:
the manifest it writes (every general table, every index entry and every
record with its decoded fields) is compared with the dump of the C++ reader
(tools/ddddump), so each side checks the other.

Usage:
    dddgen.py MODEL.json OUTDIR [--variant NAME]
    dddgen.py --list-variants

Writes into OUTDIR: the main data file, the chained data file when the model
has one, the string libraries named in general table 35, and
<main file name>.manifest. A variant writes a changed copy of the model (see
VARIANTS): a deliberately damaged one for the reader's edge cases, whose
manifest then holds only the line "expect open-fails" or the damaged record's
"expect" line, or a sound one with an added capability and a full manifest.

The JSON schema is described in README.md beside this script.

Exit status: 0 written; 1 the model cannot be read or built (one line
"dddgen: FILE: reason" on stderr: a missing file, bad JSON, a missing field
or a bad value); 2 a usage error.
"""

import argparse
import json
import os
import struct
import sys

# ---------------------------------------------------------------------------
# Fixed tables of the format

# General-table directory: (element count, element size) per table id; a count
# of 0 means a u16 count precedes the elements, a size of 0 that each element
# is a u16 length followed by that many bytes (a string).
GENERAL_DIR = [
    (1, 4), (1, 2), (1, 4), (0, 2), (1, 2), (1, 1), (1, 4), (1, 1),  # 0-7
    (1, 4), (1, 4), (1, 2), (1, 4), (1, 4), (1, 0), (0, 1), (1, 4),  # 8-15
    (1, 2), (1, 0), (1, 0), (1, 0), (1, 0), (1, 0), (1, 0), (1, 1),  # 16-23
    (1, 2), (1, 2), (1, 4), (0, 2), (0, 0), (1, 0), (1, 0), (1, 0),  # 24-31
    (1, 0), (1, 0), (0, 2), (0, 0), (0, 0), (1, 0), (1, 0), (0, 4),  # 32-39
    (1, 2), (1, 2),  # 40-41
]
assert len(GENERAL_DIR) == 42

# Record types in the order of the index directory.
TYPE_ORDER = [3, 4, 5, 6, 17, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 18, 19, 20,
              21, 22, 23]

FILE_MAIN = 2
FILE_CHAINED = 1

ANSI = "cp1252"


class ModelError(Exception):
    pass


def map_item_to_record(funcid):
    """Record type and key that describe an item (the reader's own mapping)."""
    if funcid in (4129, 4363, 4364, 4365):
        return 4, funcid
    if 4097 <= funcid <= 4368:
        return 3, funcid
    if funcid in (1, 259):
        return 1, funcid
    for first, key in ((274, 274), (278, 278), (282, 282)):
        if first <= funcid <= first + 3:
            return 4, key
    return 4, funcid


# ---------------------------------------------------------------------------
# Text forms


def quote(text):
    """Manifest form of a wide text: double-quoted, ASCII, \\uXXXX escapes."""
    if text is None:
        return "null"
    out = ['"']
    units = text.encode("utf-16-le")
    for i in range(0, len(units), 2):
        u = units[i] | (units[i + 1] << 8)
        if u == 0x22:
            out.append('\\"')
        elif u == 0x5C:
            out.append("\\\\")
        elif 0x20 <= u < 0x7F:
            out.append(chr(u))
        else:
            out.append("\\u%04X" % u)
    out.append('"')
    return "".join(out)


def drawn_dib(d):
    """A 24-bit bottom-up DIB (info header and pixels) drawn from
    {"size": [w, h], "fill": "RRGGBB", "rects": [[x, y, w, h, "RRGGBB"], ...]}:
    the fill, then each rectangle in order (top-down coordinates, clipped).
    With "bits": 8 an 8-bit DIB whose colour table holds the colours named,
    in the order they are first named (at most 256)."""
    if d is None:
        return b""
    w, h = d["size"]
    if w <= 0 or h <= 0:
        raise ModelError("a drawn image needs a positive size")
    rgb = lambda text: tuple(int(text[i:i + 2], 16) for i in (0, 2, 4))
    pixels = [[rgb(d.get("fill", "FFFFFF"))] * w for _ in range(h)]
    for x, y, rw, rh, colour in d.get("rects", []):
        c = rgb(colour)
        for row in range(max(y, 0), min(y + rh, h)):
            for col in range(max(x, 0), min(x + rw, w)):
                pixels[row][col] = c
    if d.get("bits", 24) == 8:
        colours = []
        for c in [rgb(d.get("fill", "FFFFFF"))] + [rgb(r[4]) for r in d.get("rects", [])]:
            if c not in colours:
                colours.append(c)
        if len(colours) > 256:
            raise ModelError("an 8-bit drawn image names more than 256 colours")
        stride = (w + 3) & ~3
        bits = bytearray()
        for row in reversed(pixels):
            line = bytes(colours.index(c) for c in row)
            bits += line + bytes(stride - len(line))
        table = b"".join(bytes((b, g, r_, 0)) for r_, g, b in colours)
        header = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 8, 0, len(bits), 0, 0,
                             len(colours), 0)
        return header + table + bytes(bits)
    stride = (w * 3 + 3) & ~3
    bits = bytearray()
    for row in reversed(pixels):
        line = bytearray()
        for r_, g, b in row:
            line += bytes((b, g, r_))
        bits += line + bytes(stride - len(line))
    header = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(bits), 0, 0, 0, 0)
    return header + bytes(bits)


def fnv32(data):
    h = 0x811C9DC5
    for b in data:
        h ^= b
        h = (h * 0x01000193) & 0xFFFFFFFF
    return "%08X" % h


def invert(data):
    return bytes((~b) & 0xFF for b in data)


def ansi_decode(raw):
    """The reader's view of stored ANSI text: up to the first NUL."""
    nul = raw.find(b"\0")
    if nul >= 0:
        raw = raw[:nul]
    return raw.decode(ANSI, errors="replace")


class Strings:
    """String encoding with the model's string libraries for references."""

    def __init__(self, libraries):
        # libraries: list of {"file": name, "strings": {id: text}}; library
        # number 1 is element 0 of general table 35.
        self.libraries = libraries

    def lookup(self, lib, sid, for_reader=True):
        """The text of string sid of library lib; None when the reader would
        not find it (a library marked missing is not written)."""
        if lib < 1 or lib > len(self.libraries):
            return None
        library = self.libraries[lib - 1]
        # The reader resolves references only while the default library
        # (library 1) loads; without it every reference reads as its
        # inverted text.
        if for_reader and (library.get("missing") or self.libraries[0].get("missing")):
            return None
        return library["strings"].get(str(sid))

    def encode(self, desc):
        """Stored bytes of a string and the text the reader decodes.

        desc: None (stored length 0, no string), a text (inverted form),
        {"res": [library, id], "fallback": text} (string-resource reference;
        the bytes before the reference hold the fallback as inverted text, so
        a reader without the library still gets a sensible text), or
        {"raw": "hex"} (exact stored bytes)."""
        if desc is None:
            return b"", None
        if isinstance(desc, str):
            data = invert(desc.encode(ANSI) + b"\0")
            return data, desc
        if "raw" in desc:
            data = bytes.fromhex(desc["raw"])
            return data, self.decode(data)
        if "res" in desc:
            lib, sid = desc["res"]
            text = self.lookup(lib, sid, for_reader=False)
            if text is None:
                raise ModelError("string reference %r names no string" % (desc,))
            fallback = desc.get("fallback", text)
            data = invert(fallback.encode(ANSI) + b"\0") + struct.pack("<HHB", lib, sid, 0)
            return data, self.decode(data)
        raise ModelError("bad string %r" % (desc,))

    def decode(self, data):
        """What the reader makes of stored string bytes."""
        n = len(data)
        if n == 0:
            return None
        if n > 5 and data[-1] == 0:
            lib, sid = struct.unpack_from("<HH", data, n - 5)
            if lib != 0 and sid != 0:
                text = self.lookup(lib, sid)
                if text is not None:
                    return text[:512]
        return ansi_decode(invert(data))


# ---------------------------------------------------------------------------
# Byte writer


class Buf:
    def __init__(self):
        self.b = bytearray()

    def u8(self, v):
        self.b += struct.pack("<B", v & 0xFF)

    def u16(self, v):
        self.b += struct.pack("<H", v & 0xFFFF)

    def u32(self, v):
        self.b += struct.pack("<I", v & 0xFFFFFFFF)

    def raw(self, data):
        self.b += data

    def __len__(self):
        return len(self.b)


# ---------------------------------------------------------------------------
# Typed values


def pack_scalar(vtype, value):
    if vtype == 1:
        return struct.pack("<B", 1 if value else 0)
    if vtype == 2:  # 0x8000 and up are the rule placeholders' bit patterns
        return struct.pack("<H", value & 0xFFFF)
    if vtype in (3, 128):
        return struct.pack("<H", value)
    if vtype in (4, 10):
        return struct.pack("<i", value)
    if vtype == 5:
        return struct.pack("<I", value)
    if vtype == 7:
        return struct.pack("<f", value)
    if vtype == 8:
        return struct.pack("<B", value)
    raise ModelError("no scalar form for value type %d" % vtype)


class Model:
    def __init__(self, desc):
        self.d = desc
        self.strings = Strings(desc.get("string_libraries", []))
        self.formats = {FILE_MAIN: desc.get("format_version", 5632)}
        ch = desc.get("chained")
        if ch:
            self.formats[FILE_CHAINED] = ch.get("format_version", self.formats[FILE_MAIN])
        # records[type] = list of dicts: {"file": n, "key": k, "build": fn}
        self.records = {t: [] for t in TYPE_ORDER}
        self.size_pairs = {}  # (a, b) -> key (shared type 17 records)
        self.rule_pos = {7: {}, 8: {}}
        self.array_pos = {}

    # -- typed values ------------------------------------------------------

    def typed(self, desc):
        """(stored bytes of a typed value, manifest text)."""
        if desc is None:
            return struct.pack("<BH", 0, 0), "-"
        vtype = desc["type"]
        if "raw" in desc:
            data = bytes.fromhex(desc["raw"])
        elif vtype == 6:
            data, _ = self.strings.encode(desc["value"])
        elif vtype == 9:
            data = bytes.fromhex(desc["value"])
        elif vtype == 128:
            name = desc["array"]
            if name not in self.array_pos:
                raise ModelError("unknown value array %r" % name)
            data = pack_scalar(128, self.array_pos[name])
        else:
            data = pack_scalar(vtype, desc["value"])
        stored_type = desc.get("stored_type", vtype)
        return struct.pack("<BH", stored_type, len(data)) + data, self.typed_text(stored_type, data)

    def typed_text(self, vtype, data):
        if len(data) == 0:
            return "-"
        if vtype == 1:
            return "1:%d" % (1 if data[0] else 0)
        if vtype == 6:
            return "6:" + quote(self.strings.decode(data))
        if vtype == 10:
            return "10:%d" % struct.unpack_from("<i", data)[0]
        return "%d:#%s" % (vtype, data.hex().upper())

    # -- lists and elements ------------------------------------------------

    @staticmethod
    def list_bytes(count, elements):
        body = struct.pack("<H", count) + elements
        return struct.pack("<I", len(body)) + body

    def key_list(self, keys):
        return self.list_bytes(len(keys), b"".join(struct.pack("<H", k) for k in keys))

    def cond(self, c, with_connector):
        tv, tv_text = self.typed(c.get("value"))
        data = struct.pack("<HBH", c["funcid"], c.get("rel", 0), c.get("word", 0)) + tv
        text = "%d,%d,%d,%s" % (c["funcid"], c.get("rel", 0), c.get("word", 0), tv_text)
        if with_connector:
            data += struct.pack("<B", c.get("conn", 0))
            text += ",%d" % c.get("conn", 0)
        return data, "{" + text + "}"

    def cond_list(self, conds, with_connector=True):
        parts = [self.cond(c, with_connector) for c in conds]
        data = self.list_bytes(len(parts), b"".join(p[0] for p in parts))
        return data, "[" + ";".join(p[1] for p in parts) + "]"

    def string(self, desc):
        data, text = self.strings.encode(desc)
        return struct.pack("<H", len(data)) + data, quote(text)

    # -- record registry -----------------------------------------------------

    def file_of(self, desc):
        where = desc.get("file", "main")
        if where == "chained":
            if FILE_CHAINED not in self.formats:
                raise ModelError("record placed in a chained file the model does not have")
            return FILE_CHAINED
        return FILE_MAIN

    def add(self, rtype, key, fileno, build):
        self.records[rtype].append({"key": key, "file": fileno, "build": build})
        return len(self.records[rtype])

    def size_pair(self, a, b, fileno=FILE_MAIN):
        """Key of a type 17 record holding the two pairs (shared by value)."""
        a = tuple(a)
        b = tuple(b)
        k = (a, b, fileno)
        if k not in self.size_pairs:
            key = sum(1 for _ in self.size_pairs) + 1
            self.size_pairs[k] = key

            def build(rec, fmt, a=a, b=b):
                return struct.pack("<HHHH", a[0], a[1], b[0], b[1]), \
                    "a=%dx%d b=%dx%d" % (a[0], a[1], b[0], b[1])

            self.add(17, key, fileno, build)
        return self.size_pairs[k]

    def extra_key(self, hexdata, fileno):
        if hexdata is None:
            return 0
        data = bytes.fromhex(hexdata)
        key = len(self.records[18]) + 1

        def build(rec, fmt, data=data):
            return struct.pack("<H", len(data)) + data, "blob=%d:%s" % (len(data), fnv32(data))

        self.add(18, key, fileno, build)
        return key

    # -- building the record lists -------------------------------------------

    def collect(self):
        d = self.d
        # Value arrays first: rules and conditions refer to them by position.
        for arr in d.get("value_arrays", []):
            pos = len(self.records[20]) + 1
            self.array_pos[arr["id"]] = pos
            self.add(20, pos, self.file_of(arr), self.build_array(arr))
        # Rules are numbered in their list's order before any is added, so
        # that rules, features and options can name each other.
        for rtype in (7, 8):
            for pos, rule in enumerate(d.get("rules%d" % rtype, []), 1):
                self.rule_pos[rtype][rule["id"]] = pos
        for rtype in (7, 8):
            for rule in d.get("rules%d" % rtype, []):
                self.add(rtype, self.rule_pos[rtype][rule["id"]], self.file_of(rule),
                         self.build_rule(rule))
        for feat in d.get("features", []):
            self.add_feature(feat)
        for src in d.get("sources", []):
            self.add_source(src)
        for paper in d.get("papers", []):
            self.add_paper(paper)
        for font in d.get("fonts", []):
            pos = len(self.records[11]) + 1
            self.add(11, font.get("key", pos), self.file_of(font), self.build_font(font))
        for attr in d.get("job_attributes", []):
            pos = len(self.records[15]) + 1
            self.add(15, attr.get("key", pos), self.file_of(attr), self.build_attr(attr))
        for m in d.get("resource_maps", []):
            pos = len(self.records[22]) + 1
            self.add(22, m.get("key", pos), self.file_of(m), self.build_map(m))
        for r in d.get("type19", []):
            self.add(19, r["key"], self.file_of(r), self.build_t19(r))
        for r in d.get("type9", []):
            self.add(9, r["key"], self.file_of(r), self.build_t9(r))
        for r in d.get("images", []):
            self.add(12, r["key"], self.file_of(r), self.build_image(r))
        for r in d.get("type16", []):
            self.add(16, r["key"], self.file_of(r), self.build_t16(r))
        for r in d.get("settings_lists", []):
            self.add(21, r["key"], self.file_of(r), self.build_t21(r))
        for r in d.get("type23", []):
            self.add(23, r["key"], self.file_of(r), self.build_t23(r))

    def rules_of(self, desc, rtype):
        out = []
        for rid in desc.get("rules%d" % rtype, []):
            if rid not in self.rule_pos[rtype]:
                raise ModelError("unknown rule %r" % rid)
            out.append(self.rule_pos[rtype][rid])
        return out

    def add_feature(self, feat):
        fid = feat["funcid"]
        rtype, key = map_item_to_record(fid)
        if rtype == 1 or key != fid:
            raise ModelError("FuncID %d is not described by its own feature record" % fid)
        fileno = self.file_of(feat)
        otype = 13 if rtype == 3 else 14
        vtype = feat["vtype"]
        option_keys = []
        default = feat.get("default", 1)
        for i, opt in enumerate(feat["options"]):
            okey = len(self.records[otype]) + 1
            option_keys.append(okey)
            ofile = self.file_of(opt) if "file" in opt else fileno
            if "typed" in opt:
                tv = opt["typed"]
            elif "raw" in opt:
                tv = {"type": vtype, "raw": opt["raw"]}
            elif "value" in opt:
                tv = {"type": vtype, "value": opt["value"]}
            else:
                tv = None
            self.add(otype, okey, ofile, self.build_option(opt, tv, ofile))
            if "default_value" in feat and opt.get("value") == feat["default_value"]:
                default = i + 1
        ref = self.size_pair(*feat["range"], fileno) if "range" in feat else 0
        extra = self.extra_key(feat.get("extra"), fileno)
        r7 = self.rules_of(feat, 7)
        r8 = self.rules_of(feat, 8)

        def build(rec, fmt):
            b = Buf()
            name, name_t = self.string(feat.get("name"))
            b.raw(name)
            b.u8(vtype)
            b.u16(default)
            b.u16(ref)
            b.raw(self.key_list(option_keys))
            b.raw(self.key_list(r7))
            b.raw(self.key_list(r8))
            b.u16(extra)
            text = "name=%s vtype=%d default=%d ref=%d options=%s r7=%s r8=%s extra=%d" % (
                name_t, vtype, default, ref, lst(option_keys), lst(r7), lst(r8), extra)
            if fmt >= 1024:
                t2, t2_t = self.string(feat.get("text2"))
                b.raw(t2)
                text += " text2=" + t2_t
            return bytes(b.b), text

        self.add(rtype, fid, fileno, build)

    def build_option(self, opt, tv, fileno):
        ltype, lkey = opt.get("link", [0, 0])
        ref = self.size_pair(*opt["range"], fileno) if "range" in opt else 0
        extra = self.extra_key(opt.get("extra"), fileno)
        r7 = self.rules_of(opt, 7)
        r8 = self.rules_of(opt, 8)

        def build(rec, fmt):
            b = Buf()
            name, name_t = self.string(opt.get("name"))
            b.raw(name)
            b.u16(ltype)
            b.u16(lkey)
            b.u16(ref)
            b.raw(self.key_list(r7))
            b.raw(self.key_list(r8))
            data, tv_t = self.typed(tv)
            b.raw(data)
            b.u16(extra)
            return bytes(b.b), "name=%s ltype=%d lkey=%d ref=%d r7=%s r8=%s value=%s extra=%d" % (
                name_t, ltype, lkey, ref, lst(r7), lst(r8), tv_t, extra)

        return build

    def add_source(self, src):
        rtype = src.get("type", 5)
        fileno = self.file_of(src)
        pairs = self.size_pair(src["min"], src["max"], fileno)
        papers = src.get("papers", [])
        values = src.get("paper_values", [0] * len(papers))

        def build(rec, fmt):
            b = Buf()
            name, name_t = self.string(src.get("name"))
            b.raw(name)
            b.u16(pairs)
            b.u16(src.get("word", 0))
            b.raw(self.key_list(papers))
            b.raw(self.key_list(values))
            text = "name=%s sizekey=%d min=%dx%d max=%dx%d word=%d papers=%s pvalues=%s" % (
                name_t, pairs, src["min"][0], src["min"][1], src["max"][0], src["max"][1],
                src.get("word", 0), lst(papers), lst(values))
            if fmt >= 512:
                b.u8(src.get("byte", 0))
                text += " byte=%d" % src.get("byte", 0)
            if fmt >= 1024:
                t2, t2_t = self.string(src.get("text2"))
                b.raw(t2)
                text += " text2=" + t2_t
            return bytes(b.b), text

        self.add(rtype, src["key"], fileno, build)

    def add_paper(self, p):
        fileno = self.file_of(p)
        size = p["size"]
        maxsize = p.get("max", size)
        margins = p["margins"]  # [left, top, right, bottom]
        printable = p.get("printable", [size[0] - margins[0] - margins[2],
                                        size[1] - margins[1] - margins[3]])
        maxprint = p.get("max_printable", [maxsize[0] - margins[0] - margins[2],
                                           maxsize[1] - margins[1] - margins[3]])
        k_size = self.size_pair(size, maxsize, fileno)
        k_marg = self.size_pair(margins[0:2], margins[2:4], fileno)
        k_print = self.size_pair(printable, maxprint, fileno)
        extra = p.get("extra_pairs")
        fmt_file = self.formats[fileno]
        k_extra = self.size_pair(extra[0], extra[1], fileno) if extra and fmt_file >= 512 else 0
        if "extra_key" in p:
            k_extra = p["extra_key"]

        def build(rec, fmt):
            b = Buf()
            name, name_t = self.string(p.get("name"))
            b.raw(name)
            b.u8(p.get("class", 0))
            b.u16(k_size)
            b.u16(k_marg)
            b.u16(k_print)
            b.u16(p.get("flags", 0))
            b.u16(p.get("word", 0))
            text = ("name=%s class=%d size=%dx%d/%dx%d margins=%d,%d/%d,%d print=%dx%d/%dx%d"
                    " flags=%d word=%d") % (
                name_t, p.get("class", 0), size[0], size[1], maxsize[0], maxsize[1],
                margins[0], margins[1], margins[2], margins[3], printable[0], printable[1],
                maxprint[0], maxprint[1], p.get("flags", 0), p.get("word", 0))
            if fmt >= 512:
                b.u8(p.get("extra_byte", 0))
                b.u16(k_extra)
                ea = extra[0] if (extra and k_extra) else [0, 0]
                eb = extra[1] if (extra and k_extra) else [0, 0]
                text += " xbyte=%d xkey=%d xa=%dx%d xb=%dx%d" % (
                    p.get("extra_byte", 0), k_extra, ea[0], ea[1], eb[0], eb[1])
            if fmt >= 1280:
                b.u16(p.get("word2", 0))
                text += " word2=%d" % p.get("word2", 0)
            return bytes(b.b), text

        self.add(10, p["code"], fileno, build)

    def build_rule(self, rule):
        def build(rec, fmt):
            b = Buf()
            subj, subj_t = self.cond(rule["subject"], False)
            b.raw(subj)
            b.u16(rule.get("flags", 0))
            msg, msg_t = self.string(rule.get("message"))
            b.raw(msg)
            conds, conds_t = self.cond_list(rule.get("conditions", []), True)
            b.raw(conds)
            res, res_t = self.cond_list(rule.get("results", []), False)
            b.raw(res)
            return bytes(b.b), "subject=%s flags=%d msg=%s conds=%s results=%s" % (
                subj_t, rule.get("flags", 0), msg_t, conds_t, res_t)

        return build

    def build_array(self, arr):
        def build(rec, fmt):
            etype = arr["etype"]
            if "raw" in arr:
                data = bytes.fromhex(arr["raw"])
                esize = arr["esize"]
                count = arr.get("count", len(data) // max(esize, 1))
            else:
                parts = [pack_scalar(etype, v) for v in arr["values"]]
                esize = arr.get("esize", len(parts[0]) if parts else 0)
                data = b"".join(parts)
                count = len(parts)
            b = Buf()
            b.u16(arr.get("word", 0))
            b.u8(etype)
            b.u16(esize)
            b.u32(0)
            b.u16(count)
            b.raw(data)
            return bytes(b.b), "word=%d etype=%d esize=%d count=%d data=#%s" % (
                arr.get("word", 0), etype, esize, count, data[:count * esize].hex().upper())

        return build

    def build_font(self, font):
        blob = font_metrics_blob(font["metrics"]) if "metrics" in font else \
            bytes.fromhex(font.get("data", ""))

        def build(rec, fmt):
            b = Buf()
            name, name_t = self.string(font.get("name"))
            name2, name2_t = self.string(font.get("name2"))
            b.raw(name)
            b.raw(name2)
            alias_t = []
            for key in ("aliases", "aliases2"):
                items = [self.strings.encode(a) for a in font.get(key, [])]
                b.u16(len(items))
                for data, _ in items:
                    b.u16(len(data))
                for data, _ in items:
                    b.raw(data)
                alias_t.append("[" + ",".join(quote(t) for _, t in items) + "]")
            skipped = bytes.fromhex(font.get("skipped", ""))
            b.u16(len(skipped))
            b.raw(skipped)
            b.u32(len(blob))
            b.raw(blob)
            b.u16(font.get("word", 0))
            text = "name=%s name2=%s alias=%s alias2=%s data=%d:%s word=%d" % (
                name_t, name2_t, alias_t[0], alias_t[1], len(blob), fnv32(blob),
                font.get("word", 0))
            if fmt >= 1024:
                vals = [self.typed(v) for v in font.get("values", [])]
                b.u16(len(vals))
                for data, _ in vals:
                    b.raw(data)
                text += " values=[" + ",".join(t for _, t in vals) + "]"
            return bytes(b.b), text

        return build

    def build_attr(self, attr):
        def build(rec, fmt):
            b = Buf()
            b.u16(attr.get("funcid", 0))
            conds, conds_t = self.cond_list(attr.get("conditions", []), True)
            b.raw(conds)
            kw, kw_t = self.string(attr.get("keyword"))
            pre, pre_t = self.string(attr.get("prefix"))
            b.raw(kw)
            b.raw(pre)
            text = "fid=%d conds=%s kw=%s prefix=%s" % (attr.get("funcid", 0), conds_t, kw_t, pre_t)
            if fmt >= 1280:
                b.u16(attr.get("extra_word", 0))
                text += " xword=%d" % attr.get("extra_word", 0)
            return bytes(b.b), text

        return build

    def build_map(self, m):
        def build(rec, fmt):
            b = Buf()
            w = m.get("words", [0, 0, 0, 0])
            b.u16(w[0])
            b.u16(w[1])
            b.u8(m.get("vtype", 0))
            b.u16(m.get("vsize", 0))
            b.u8(m.get("byte", 0))
            b.u16(w[2])
            b.u16(w[3])
            strs = [self.string(s) for s in m.get("strings", [])]
            b.raw(self.list_bytes(len(strs), b"".join(s[0] for s in strs)))
            vals = [self.typed(v) for v in m.get("values", [])]
            b.raw(self.list_bytes(len(vals), b"".join(v[0] for v in vals)))
            vsize = m.get("vsize", 0)
            if m.get("vtype", 0) == 1:
                vsize = 4
            return bytes(b.b), "w=%d,%d vtype=%d vsize=%d byte=%d w2=%d,%d strings=[%s] values=[%s]" % (
                w[0], w[1], m.get("vtype", 0), vsize, m.get("byte", 0), w[2], w[3],
                ",".join(s[1] for s in strs), ",".join(v[1] for v in vals))

        return build

    def build_t19(self, r):
        def build(rec, fmt):
            b = Buf()
            name, name_t = self.string(r.get("name"))
            b.raw(name)
            b.u8(r.get("byte", 0))
            text = "name=%s byte=%d" % (name_t, r.get("byte", 0))
            if fmt >= 1024:
                t2, t2_t = self.string(r.get("text2"))
                b.raw(t2)
                text += " text2=" + t2_t
            return bytes(b.b), text

        return build

    def build_t9(self, r):
        def build(rec, fmt):
            conds, conds_t = self.cond_list(r.get("conditions", []), True)
            t = r.get("triple", [0, 0, 0])
            return conds + struct.pack("<HHH", *t), "conds=%s triple=%d,%d,%d" % (conds_t, *t)

        return build

    def build_image(self, r):
        dib = bytes.fromhex(r["dib"]) if "dib" in r else drawn_dib(r.get("drawn"))

        def build(rec, fmt):
            b = Buf()
            b.u8(r.get("kind", 1))
            w = r.get("words", [0, 0])
            b.u16(w[0])
            b.u16(w[1])
            skipped = bytes.fromhex(r.get("skipped", ""))
            b.u16(len(skipped))
            b.raw(skipped)
            b.u32(len(dib) + 14)
            b.raw(b"BM" + struct.pack("<IHHI", len(dib) + 14, 0, 0, 14 + 40))
            b.raw(dib)
            return bytes(b.b), "kind=%d w=%d,%d dib=%d:%s" % (
                r.get("kind", 1), w[0], w[1], len(dib), fnv32(dib))

        return build

    def build_t16(self, r):
        def build(rec, fmt):
            conds, conds_t = self.cond_list(r.get("conditions", []), True)
            blob = bytes.fromhex(r.get("blob", ""))
            bb = r.get("bytes", [0, 0])
            data = conds + struct.pack("<BBH", bb[0], bb[1], len(blob)) + blob
            return data, "conds=%s bytes=%d,%d blob=%d:%s" % (conds_t, bb[0], bb[1], len(blob),
                                                            fnv32(blob))

        return build

    def build_t21(self, r):
        def build(rec, fmt):
            b = Buf()
            name, name_t = self.string(r.get("name"))
            b.raw(name)
            b.u32(0)
            entries = r.get("entries", [])
            b.u16(len(entries))
            texts = []
            for e in entries:
                data, t = self.typed(e["value"])
                b.u16(e["id"])
                b.raw(data)
                texts.append("%d:%s" % (e["id"], t))
            return bytes(b.b), "name=%s entries=[%s]" % (name_t, ",".join(texts))

        return build

    def build_t23(self, r):
        def build(rec, fmt):
            conds, conds_t = self.cond_list(r.get("conditions", []), True)
            triples = r.get("triples", [])
            body = b"".join(struct.pack("<HHH", *t) for t in triples)
            data = conds + self.list_bytes(len(triples), body)
            return data, "conds=%s triples=[%s]" % (
                conds_t, ";".join("%d,%d,%d" % tuple(t) for t in triples))

        return build

    # -- general area --------------------------------------------------------

    def general_area(self, tables):
        """Bytes of the general area and the manifest lines of its tables."""
        body = Buf()
        lines = []
        elements_of = {}
        for tid in range(1, 42):
            count, size = GENERAL_DIR[tid]
            value = tables.get(str(tid))
            if value is None:
                elems = [] if count == 0 else [(0 if size else "")]
            elif isinstance(value, list):
                elems = value
            else:
                elems = [value]
            if count and len(elems) != count:
                raise ModelError("general table %d holds %d element(s)" % (tid, count))
            if count == 0:
                body.u16(len(elems))
            texts = []
            for e in elems:
                if size == 0:
                    data, text = self.strings.encode(e)
                    body.u16(len(data))
                    body.raw(data)
                    texts.append(quote(text if text is not None else ""))
                else:
                    body.raw(int(e).to_bytes(size, "little"))
                    texts.append("%d" % int(e))
            elements_of[tid] = texts
        rest = len(body)
        lines.append("table 0 count=1 [%d]" % rest)
        for tid in range(1, 42):
            lines.append("table %d count=%d [%s]" % (tid, len(elements_of[tid]),
                                                     ",".join(elements_of[tid])))
        return struct.pack("<I", rest) + bytes(body.b), lines

    # -- file assembly -------------------------------------------------------

    def header(self, desc, fmt, model_file):
        h = bytearray(224)

        def put(off, size, text):
            data = text.encode(ANSI)
            if len(data) >= size:
                raise ModelError("header text %r too long" % text)
            h[off:off + len(data)] = data

        put(0, 64, desc.get("title", ""))
        version = desc.get("version", "DDD:1.0.0")
        vraw = version.encode(ANSI)
        if len(vraw) > 24:
            raise ModelError("version text too long")
        h[64:64 + len(vraw)] = vraw
        struct.pack_into(">I", h, 92, fmt)
        put(96, 64, desc.get("model_name", ""))
        put(160, 64, model_file)
        return bytes(h)

    def build_files(self):
        self.collect()
        d = self.d
        has_chained = FILE_CHAINED in self.formats
        out = {}
        manifest = ["dddgen-manifest 1"]
        chained_name = d["chained"]["file"] if has_chained else ""
        # Per-file record bodies are built with the format version of the file
        # that holds them.
        files = [FILE_MAIN] + ([FILE_CHAINED] if has_chained else [])
        record_lines = {}
        layout = {}
        for fno in files:
            desc = d if fno == FILE_MAIN else d["chained"]
            fmt = self.formats[fno]
            tables = d.get("general", {}) if fno == FILE_MAIN else desc.get("general", d.get("general", {}))
            general, table_lines = self.general_area(tables)
            hdr = self.header(desc if fno == FILE_CHAINED else d, fmt,
                              chained_name if fno == FILE_MAIN else desc.get("model_file", ""))
            # Index tables: the main file names every record of both files; the
            # chained file names the records it holds itself.
            index = {}
            for t in TYPE_ORDER:
                if fno == FILE_MAIN:
                    index[t] = list(self.records[t])
                else:
                    index[t] = [r for r in self.records[t] if r["file"] == FILE_CHAINED]
            index_size = 4 + 2 + 7 * len(TYPE_ORDER) + sum(4 + 2 + 7 * len(index[t]) for t in TYPE_ORDER)
            base = 224 + len(general)
            rec_start = base + index_size
            # Record bodies of this file.
            bodies = []
            pos = rec_start
            for t in TYPE_ORDER:
                for r in self.records[t]:
                    if r["file"] != fno:
                        continue
                    fields, text = r["build"](r, fmt)
                    data = struct.pack("<IH", 6 + len(fields), r["key"]) + fields
                    r["offset"] = pos
                    r["text"] = text
                    r["bytes"] = data
                    bodies.append(data)
                    pos += len(data)
            layout[fno] = (hdr, general, table_lines, index, base, b"".join(bodies))
        # Index areas now that every record has an offset.
        for fno in files:
            hdr, general, table_lines, index, base, bodies = layout[fno]
            ia = Buf()
            ia.u32(0)
            ia.u16(len(TYPE_ORDER))
            dir_size = 4 + 2 + 7 * len(TYPE_ORDER)
            table_off = base + dir_size
            tables = Buf()
            for t in TYPE_ORDER:
                ia.u8(t)
                ia.u16(len(index[t]))
                ia.u32(table_off + len(tables))
                entries = index[t]
                tables.u32(2 + 7 * len(entries))
                tables.u16(len(entries))
                for r in entries:
                    tables.u8(r["file"])
                    tables.u16(r["key"])
                    tables.u32(r["offset"])
            ia.raw(bytes(tables.b))
            content = hdr + general + bytes(ia.b) + bodies
            name = d["file"] if fno == FILE_MAIN else chained_name
            out[name] = content
            desc = d if fno == FILE_MAIN else d["chained"]
            fmt = self.formats[fno]
            version = desc.get("version", "DDD:1.0.0")
            major, minor, build = parse_version(version) or (0, 0, 0)
            which = "main" if fno == FILE_MAIN else "chained"
            manifest.append("file %s name=%s size=%d" % (which, quote(name), len(content)))
            manifest.append("header %s title=%s major=%d minor=%d build=%d format=%d model=%s modelfile=%s" % (
                which, quote(desc.get("title", "")), major, minor, build, fmt,
                quote(desc.get("model_name", "")),
                quote(chained_name if fno == FILE_MAIN else desc.get("model_file", ""))))
            if fno == FILE_MAIN:
                manifest.extend(table_lines)
        for t in TYPE_ORDER:
            entries = self.records[t]
            manifest.append("index %d count=%d" % (t, len(entries)))
            for i, r in enumerate(entries):
                manifest.append("rec %d pos=%d key=%d file=%d off=%d %s" % (
                    t, i + 1, r["key"], r["file"], r["offset"], r["text"]))
        if has_chained:
            for t in TYPE_ORDER:
                entries = [r for r in self.records[t] if r["file"] == FILE_CHAINED]
                manifest.append("cindex %d count=%d" % (t, len(entries)))
                for i, r in enumerate(entries):
                    manifest.append("centry %d pos=%d key=%d file=%d off=%d" % (
                        t, i + 1, r["key"], r["file"], r["offset"]))
        return out, manifest


def lst(values):
    return "[" + ",".join(str(v) for v in values) + "]"


def read_version(text):
    """(numbers, None) as the reader parses a version text, or (None, why it
    fails).

    The text within its 24 bytes (up to a NUL): skip to the first ':', then
    major, minor and build, each ended by the first non-digit. The text must
    not end before the build begins: "V:1.2." and "V:.." have no build."""
    raw = text.encode(ANSI)[:24].split(b"\0")[0]
    colon = raw.find(b":")
    if colon < 0:
        return None, "has no ':'"
    i = colon + 1
    nums = []
    for k in range(3):
        if i >= len(raw):
            return None, "has no %s number" % ("major", "minor", "build")[k]
        v = 0
        while i < len(raw) and 0x30 <= raw[i] <= 0x39:
            v = v * 10 + raw[i] - 0x30
            i += 1
        nums.append(v)
        i += 1  # the separator
    if nums[0] > 255 or nums[1] > 255 or nums[2] > 65535:
        return None, "has a number past its limit (255.255.65535)"
    return tuple(nums), None


def parse_version(text):
    """Version numbers as the reader parses them; None when it would fail."""
    return read_version(text)[0]


# The page start names a fixed paper to the printer by the low byte of its
# record's flags word (the page record's paper code). The printer knows A4
# as its own code 2 (its default paper); code 255 says "the size that goes
# with it", so a fixed paper of any size may go as 255 with its exact size.
# Any other code would let the printer feed another paper than the model
# describes (code 0 names none), or two sizes under one code.
PRINTER_PAPER_CODES = {2: (2100, 2970)}
PAPER_CODE_WITH_SIZE = 255


def check_paper_codes(desc):
    """Every fixed paper (nominal size equal to its largest) must go to the
    printer as a code that names its size, or as 255 with its size. A paper
    of variable size always goes as 255 with the size printed on."""
    for p in desc.get("papers", []):
        size = p["size"]
        if list(p.get("max", size)) != list(size):
            continue
        code = p.get("flags", 0) & 0xFF
        if code == PAPER_CODE_WITH_SIZE:
            continue
        named = PRINTER_PAPER_CODES.get(code)
        if named is None or sorted(size) != sorted(named):
            raise ModelError(
                "paper %d (%dx%d) would go to the printer as paper code %d, which %s; its "
                "flags must be %s255 (its size goes with it)" % (
                    p["code"], size[0], size[1], code,
                    "names no paper" if named is None else "is the %dx%d paper" % named,
                    "".join("%d or " % c for c, s in sorted(PRINTER_PAPER_CODES.items())
                            if sorted(s) == sorted(size))))


def check_versions(desc):
    """The header version texts must be ones the reader accepts."""
    texts = [desc.get("version", "DDD:1.0.0")]
    if desc.get("chained"):
        texts.append(desc["chained"].get("version", "DDD:1.0.0"))
    for text in texts:
        why = read_version(text)[1]
        if why:
            raise ModelError("version text %s %s" % (json.dumps(text), why))


# ---------------------------------------------------------------------------
# Font metrics blob (the Windows printer font metrics header without the
# 60-byte notice; offsets count from byte 6)


def font_metrics_blob(m):
    first = m.get("first", 32)
    last = m.get("last", 255)
    widths = m.get("widths")
    if widths is None:
        widths = [m.get("avg_width", 600)] * (last - first + 1)
    if len(widths) != last - first + 1:
        raise ModelError("font widths must cover first..last")
    face = m["face"].encode(ANSI) + b"\0" + m.get("family", m["face"]).encode(ANSI) + b"\0"
    fixed = bytearray(87)  # fields up to and including the extension offset
    etm = struct.pack("<26h",
                      52, m.get("points", 12) * 20, 0, 1000, 1, 32767, 1000,
                      m.get("cap_height", 570), m.get("x_height", 430),
                      m.get("lc_ascent", 610), m.get("lc_descent", 190), m.get("slant", 0),
                      -340, 90, 600, 600, 100, m.get("underline_width", 50), 0, 0, 0, 0,
                      260, m.get("strikeout_width", 50), len(m.get("kerning", [])), 0)
    extents = b"".join(struct.pack("<H", w) for w in widths)
    kern = m.get("kerning", [])
    kern_tab = struct.pack("<H", len(kern)) + b"".join(
        struct.pack("<BBh", a, b, amt) for a, b, amt in kern)
    driver_info = m.get("codepage", "4E4").encode("ascii") + b"\0"
    # Variable parts follow the fixed header; offsets are relative to byte 6.
    parts = [("face", face), ("etm", etm)]
    if m.get("extent", True):
        parts.append(("ext", extents))
    parts += [("kern", kern_tab), ("drv", driver_info)]
    offsets = {"ext": 0, "dbcs": 0}
    pos = len(fixed)
    tail = bytearray()
    for name, data in parts:
        offsets[name] = pos - 6
        tail += data
        pos += len(data)
    if "extension" in m:
        offsets["dbcs"] = pos - 6
        data = extension_tables(m["extension"], pos - 6)
        tail += data
        pos += len(data)
    total = pos

    def w(fmt, off, v):
        struct.pack_into("<" + fmt, fixed, off, v)

    w("H", 0, 0x100)
    w("I", 2, total)
    w("H", 6, 0x80)  # device font
    w("H", 8, m.get("points", 12))
    w("H", 10, 600)
    w("H", 12, 600)
    w("H", 14, m.get("ascent", 800))
    w("H", 16, m.get("internal_leading", 0))
    w("H", 18, m.get("external_leading", 0))
    w("B", 20, m.get("italic", 0))
    w("B", 21, 0)
    w("B", 22, 0)
    w("H", 23, m.get("weight", 400))
    w("B", 25, m.get("charset", 0))
    w("H", 26, 0 if m.get("variable", False) else widths[0])
    w("H", 28, m.get("pixel_height", 100))
    w("B", 30, (m.get("family_code", 3) << 4) | (1 if m.get("variable", False) else 0))
    w("H", 31, m.get("avg_width", widths[0]))
    w("H", 33, max(widths))
    w("B", 35, first)
    w("B", 36, last)
    w("B", 37, m.get("default_char", 0x3F) - first)
    w("B", 38, 0x20 - first)
    w("H", 39, 0)
    w("I", 41, 0)
    w("I", 45, offsets["face"])
    w("I", 49, 0)
    w("I", 53, 0)
    w("H", 57, 30)
    w("I", 59, offsets["etm"])
    w("I", 63, offsets["ext"])
    w("I", 67, 0)
    w("I", 71, offsets["kern"] if kern else 0)
    w("I", 75, 0)
    w("I", 79, offsets["drv"])
    w("I", 83, offsets["dbcs"])
    return bytes(fixed) + bytes(tail)


def extension_tables(ext, at):
    """The double-byte width tables of a font metrics blob, placed at offset
    `at` (from byte 6): a header whose words at +6, +10 and +14 locate table
    A (ranges of one width), table B (ranges with a width array each) and
    table C (single codes in ascending order); 0 for a table not given."""
    head = 18
    body = bytearray()
    pos = {}
    if "a" in ext:
        pos["a"] = at + head + len(body)
        body += struct.pack("<H", len(ext["a"]))
        for low, high, width in ext["a"]:
            body += struct.pack("<HHH", low, high, width)
    if "b" in ext:
        pos["b"] = at + head + len(body)
        entries = ext["b"]
        arrays = at + head + len(body) + 6 + 8 * len(entries)
        body += struct.pack("<IH", 0, len(entries))
        widths = bytearray()
        for low, high, array in entries:
            if len(array) != high - low + 1:
                raise ModelError("a table B entry needs one width per code")
            body += struct.pack("<HHI", low, high, arrays + len(widths))
            widths += b"".join(struct.pack("<H", w) for w in array)
        body += widths
    if "c" in ext:
        pos["c"] = at + head + len(body)
        codes = sorted(ext["c"])
        body += struct.pack("<H", len(codes))
        for code, width in codes:
            body += struct.pack("<HH", code, width)
    if max(pos.values(), default=0) > 0xFFFF:
        raise ModelError("the extension's tables must lie in the first 64 KiB")
    header = struct.pack("<HI", 0, head + len(body)) + struct.pack(
        "<III", pos.get("a", 0), pos.get("b", 0), pos.get("c", 0))
    return header + bytes(body)


# ---------------------------------------------------------------------------
# String libraries


def write_string_library(outdir, library, strings):
    """A resource-only string library in the platform's string-file format."""
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import stringtable  # noqa: E402  (beside this script)
    stringtable.write(os.path.join(outdir, stringtable.file_name(library)),
                      {int(k): v for k, v in strings.items()})


# ---------------------------------------------------------------------------
# Variants of a model: deliberately damaged ones for the reader's edge cases,
# and sound ones that add a capability the default model lacks

VARIANTS = {}


def variant(name):
    def reg(fn):
        VARIANTS[name] = fn
        return fn

    return reg


@variant("no-colon")
def _v_no_colon(d):
    d["version"] = "DDD 1.0.0"
    return "open-fails"


@variant("version-300")
def _v_300(d):
    d["version"] = "DDD:300.1.1"
    return "open-fails"


@variant("no-build")
def _v_no_build(d):
    # The text ends before the build number begins.
    d["version"] = "DDD:1.2."
    return "open-fails"


@variant("no-numbers")
def _v_no_numbers(d):
    d["version"] = "DDD:.."
    return "open-fails"


@variant("chained-missing")
def _v_chained_missing(d):
    # The header names a chained file that is not written.
    if not d.get("chained"):
        d["chained"] = {"file": "GONE.DDD"}
    d["chained"]["omit"] = True
    return "open-fails"


@variant("truncated-record")
def _v_truncated(d):
    # The main file ends in the middle of its last record.
    d["_truncate_last_record"] = True
    return None


@variant("odd-values")
def _v_odd_values(d):
    # A resource mapping whose value list cannot be taken as pairs.
    d.setdefault("resource_maps", []).append(
        {"words": [4355, 0, 0, 0], "vtype": 3, "vsize": 2, "strings": [],
         "values": [{"type": 3, "value": 9}, {"type": 8, "value": 9},
                    {"type": 3, "value": 10}]})
    return "manifest"


@variant("collation")
def _v_collation(d):
    # Sound, with the driver-collation capabilities the default model lacks:
    # 0x10000 (the driver plays collated copies) and 0x20000 (the header
    # then asks the printer for one copy).
    d["general"]["26"] = int(d["general"].get("26", 0)) | 0x30000
    return "manifest"


@variant("manual-duplex")
def _v_manual_duplex(d):
    # Sound, with capability bit 55 (manual duplex, the side-two line).
    more = list(d["general"].get("39", [0, 0])) + [0, 0]
    more[0] = int(more[0]) | (1 << 23)
    d["general"]["39"] = more[:2]
    return "manifest"


@variant("no-status-monitor")
def _v_no_status_monitor(d):
    # Sound, with capability bit 50 (bit 18 of the second capability word):
    # the model has no status monitor.
    words = list(d["general"].get("39", [0, 0])) + [0, 0]
    words[0] = int(words[0]) | (1 << 18)
    d["general"]["39"] = words[:2]
    return "manifest"


@variant("region")
def _v_region(d):
    # Sound, with capability 0x400000 (bit 22): the measurement region of
    # the user's locale decides the default paper (Letter in the inch
    # region, else the model's own default).
    d["general"]["26"] = int(d["general"].get("26", 0)) | 0x400000
    return "manifest"


@variant("docevent")
def _v_docevent(d):
    # Sound, with what the document events use beside the default model:
    # the job companion program in file entry 23 (file-name table index
    # 15), capability 0x2000000 (bit 25: the annotation's host text is the
    # user's name alone) and secure marking (bit 36).
    names = list(d["general"].get("36", []))
    names += [""] * (16 - len(names))
    names[15] = "VASTJOBH.EXE"
    d["general"]["36"] = names
    d["general"]["26"] = int(d["general"].get("26", 0)) | 0x2000000
    more = list(d["general"].get("39", [0, 0])) + [0, 0]
    d["general"]["39"] = [int(more[0]) | (1 << 4), int(more[1])]
    return "manifest"


@variant("booklet-extra")
def _v_booklet_extra(d):
    # Sound, with capability 0x4000000 (bit 26): the header carries the
    # booklet's side count; the booklet kind offers kind 1 (even sets).
    d["general"]["26"] = int(d["general"].get("26", 0)) | 0x4000000
    for value in d.values():
        for item in value if isinstance(value, list) else []:
            if isinstance(item, dict) and item.get("funcid") == 446:
                item["options"] = item["options"] + [{"name": "Sets", "value": 1}]
    return "manifest"


@variant("type19-old")
def _v_type19_old(d):
    # A type 19 record in a file older than the format that introduced it.
    d["format_version"] = 256
    d.pop("chained", None)
    for key, value in d.items():
        if key != "string_libraries" and isinstance(value, list):
            for item in value:
                if isinstance(item, dict):
                    item.pop("file", None)
                    for opt in item.get("options", []):
                        opt.pop("file", None)
    d["type19"] = [{"key": 1, "name": "Old", "byte": 1}]
    return "record-fails 19 1"


@variant("krnv-31")
def _v_krnv_31(d):
    # A printer of language version 3.1, which offers the driver escapes'
    # page colour mode.
    for feature in d.get("features", []):
        if feature.get("funcid") == 8205:
            feature["options"] = [{"name": "KRNV 3.1", "value": 0x3010000}]
    return "manifest"


@variant("no-user-papers")
def _v_no_user_papers(d):
    # Not damaged: the default model without its twenty user-defined papers,
    # so without a custom-size range: its paper list holds its own papers
    # and the user-defined size alone.
    user = set(range(262, 267)) | set(range(287, 302))
    d["papers"] = [p for p in d["papers"] if p["code"] not in user]
    for source in d["sources"]:
        kept = [i for i, c in enumerate(source.get("papers", [])) if c not in user]
        if "paper_values" in source:
            source["paper_values"] = [source["paper_values"][i] for i in kept]
        source["papers"] = [source["papers"][i] for i in kept]
    for feature in d["features"]:
        if feature["funcid"] == 8:
            feature["options"] = [o for o in feature["options"] if o["value"] not in user]
    return "manifest"


@variant("job-language")
def _v_job_language(d):
    # Not damaged: the default model with a job-language library named in
    # file entry 3 and the capabilities that ask for its N-up, host-address
    # and host-name lines.
    d["general"]["20"] = "JOBLANG.DLL"
    d["general"]["26"] = d["general"].get("26", 0) | (1 << 2) | (1 << 3) | (1 << 21)
    return "manifest"


@variant("printer-init")
def _v_printer_init(d):
    # Not damaged: the default model with capability 43 (bit 11 of the second
    # capability word), which publishes the job-owner tool at initialisation,
    # and two papers the spooler lacks: a paper of its own (margins left 10,
    # top 20, right 30, bottom 40) and user-defined paper slot 3.
    words = list(d["general"].get("39", [0, 0]))
    words[0] = int(words[0]) | (1 << 11)
    d["general"]["39"] = words
    d["papers"] = d["papers"] + [
        {"code": 280, "name": "Corvane Banner", "size": [800, 2900], "margins": [10, 20, 30, 40],
         "flags": 255},
        {"code": 265, "name": "Custom Slot 4", "size": [500, 500], "max": [850, 3000],
         "margins": [10, 10, 10, 10]},
    ]
    return "manifest"


def fax_model(d, caps_on=0, caps_off=0):
    """The default model as a fax device (device class 2): header room for
    the destination lines, the cover's fonts and form file, the fax options
    and capability bits switched on and off."""
    g = d["general"]
    g["23"] = 1
    # Table 24 lines of table 25 bytes: room for 16 destination lines of the
    # longest value (128 + 46 bytes of parts, groups and the quoted form).
    g["24"] = 16
    g["25"] = 300
    # Cover text fonts by font kind (1, 2): the device font record of key 1.
    g["27"] = [1, 1]
    # The cover form downloaded with a job (cover kind 1), below the driver
    # folder.
    g["28"] = ["FAXCOVER.FRM"]
    # The fax numbers go in the clear unless a variant asks for the encoded
    # form (bit 30, which the default model sets for its passwords).
    g["26"] = ((int(g.get("26", 0)) & ~(1 << 30)) | caps_on) & ~caps_off
    onoff = [{"name": "Off", "value": 0}, {"name": "On", "value": 1}]
    d["features"] = [f for f in d["features"] if f["funcid"] not in (376, 377, 379, 381)] + [
        {"funcid": 376, "name": "Cover Sheet", "vtype": 8, "default_value": 0, "options": onoff},
        {"funcid": 377, "name": "Cover Form", "vtype": 8, "default_value": 0,
         "options": [{"name": "Download", "value": 0}, {"name": "Stored", "value": 1}]},
        {"funcid": 379, "name": "Addressee", "vtype": 3, "default_value": 0,
         "options": [{"name": "Each Destination", "value": 0}, {"name": "Common", "value": 1}]},
        {"funcid": 381, "name": "Send List", "vtype": 8, "default_value": 0,
         "options": [{"name": "Per Header", "value": 0}, {"name": "One Job", "value": 1}]},
    ]
    return "manifest"


@variant("fax-device")
def _v_fax_device(d):
    # Not damaged: the default model as a fax device (device class 2), whose
    # job attributes format the fax destinations' values; its destination
    # lines are quoted "@FANU=" lines (capability bit 18, as the default
    # model has it).
    return fax_model(d)


@variant("fax-encoded")
def _v_fax_encoded(d):
    # The fax device whose destination lines are "@FAEN=" with scrambled
    # texts (capability bit 30).
    return fax_model(d, caps_on=1 << 30)


@variant("fax-bare")
def _v_fax_bare(d):
    # The fax device without capability bit 18: bare "@FANU=" lines.
    return fax_model(d, caps_off=1 << 18)


@variant("sign-in")
def _v_sign_in(d):
    # Not damaged: the fax device with the sign-in component's capability 43
    # (bit 11 of the second capability word) and the encoded password
    # (capability 0x40000000), whose user name (setting 5174) is 4 to 20
    # bytes long (option records 1 and 2; the third is its default).
    fax_model(d, caps_on=1 << 30)
    words = list(d["general"].get("39", [0, 0]))
    words[0] = int(words[0]) | (1 << 11)
    d["general"]["39"] = words
    d["features"] = [f for f in d["features"] if f["funcid"] != 5174] + [
        {"funcid": 5174, "name": "User Name", "vtype": 6, "default": 3,
         "options": [{"name": "Shortest", "typed": {"type": 3, "value": 4}},
                     {"name": "Longest", "typed": {"type": 3, "value": 20}},
                     {"name": "Default", "typed": {"type": 6, "value": "Guest"}}]},
    ]
    return "manifest"


@variant("bypass-feed")
def _v_bypass_feed(d):
    # Not damaged: the default model whose bypass tray (key 4) feeds A4,
    # Letter and the user-defined size by feed kinds 0, 2 and 3.
    for source in d["sources"]:
        if source.get("type", 5) == 5 and source["key"] == 4:
            source["paper_values"] = [0, 2, 3]
    return "manifest"


@variant("fonts")
def _v_fonts(d):
    # Device fonts for the font tests, in this order: a fixed-pitch font of
    # weight 0; a record of the same family (hidden as a duplicate); one
    # whose TrueType alias is the installed DejaVu Sans (hidden); a
    # variable-pitch font with kerning pairs; a fixed-pitch Shift-JIS font
    # without an extent table but with the double-byte tables A, B and C.
    def font(name, alias, metrics):
        return {"file": "chained", "name": name, "name2": alias, "aliases": [alias],
                "aliases2": [], "word": 1, "metrics": metrics,
                "values": [{"type": 3, "value": 1}]}

    mono = {"face": "Vast Mono", "family": "Vast Mono", "points": 12, "avg_width": 600,
            "first": 32, "last": 255, "ascent": 800, "internal_leading": 100,
            "weight": 0, "charset": 0, "family_code": 3}
    prop_widths = [250 + (c * 37) % 500 for c in range(32, 127)]
    prop = {"face": "Vast Serif", "family": "Vast Serif", "points": 10, "first": 32,
            "last": 126, "widths": prop_widths, "avg_width": 0, "variable": True,
            "ascent": 750, "internal_leading": 120, "external_leading": 150,
            "weight": 700, "charset": 0, "family_code": 2,
            "kerning": [[ord("A"), ord("V"), -80], [ord("T"), ord("o"), -60]]}
    mincho = {"face": "Vast Mincho", "family": "Vast Mincho", "points": 12, "avg_width": 500,
              "first": 32, "last": 255, "ascent": 880, "internal_leading": 0,
              "weight": 400, "charset": 128, "family_code": 1, "codepage": "3A4",
              "extent": False,
              "extension": {"a": [[0x8140, 0x84BE, 1000], [0x889F, 0x88FC, 900]],
                            "b": [[0x9040, 0x9042, [700, 710, 720]]],
                            "c": [[0x889F, 1000]]}}
    d["fonts"] = [
        font("Vast Mono", "Vast Mono TT", mono),
        font("Vast Mono Bold", "Vast Mono Bold TT", dict(mono, face="Vast Mono Bold",
                                                         weight=700)),
        font("Vast Sans", "DejaVu Sans", dict(mono, face="Vast Sans", family="Vast Sans")),
        font("Vast Serif", "Vast Serif TT", prop),
        font("Vast Mincho", "Vast Mincho TT", mincho),
    ]
    return "manifest"


@variant("fax-cover")
def _v_fax_cover(d):
    # Not damaged: the fax device with the font variant's device fonts, the
    # header room of 4 fax lines of 160 bytes (tables 24 and 25), the
    # cover's font numbers in general table 27 (font kind 1 the
    # variable-pitch "Vast Serif", record key 4; kind 2 the Shift-JIS
    # "Vast Mincho", key 5) and the cover form file in string entry 28.
    _v_fax_device(d)
    _v_fonts(d)
    d["general"]["24"] = 4
    d["general"]["25"] = 160
    d["general"]["27"] = [4, 5]
    d["general"]["28"] = ["FORMS\\COVER.FRM"]
    return "manifest"


class Usage(argparse.ArgumentParser):
    """Usage errors exit 2 with the usage on stderr; --help exits 0."""

    def error(self, message):
        self.print_usage(sys.stderr)
        sys.stderr.write("dddgen: %s\n" % message)
        sys.exit(2)


def parse_args(argv):
    parser = Usage(prog="dddgen", description="Builds driver data files from a JSON model "
                   "description.", epilog="Exit status: 0 written, 1 the model cannot be read "
                   "or built, 2 usage error.")
    parser.add_argument("model", nargs="?", metavar="MODEL.json", help="the model description")
    parser.add_argument("outdir", nargs="?", metavar="OUTDIR", help="where the files go")
    parser.add_argument("--variant", metavar="NAME",
                        help="write a deliberately damaged variant (see --list-variants)")
    parser.add_argument("--list-variants", action="store_true",
                        help="name the damaged variants and exit")
    args = parser.parse_args(argv)
    if args.list_variants:
        if args.model or args.outdir or args.variant:
            parser.error("--list-variants takes no other arguments")
    elif not args.model or not args.outdir:
        parser.error("MODEL.json and OUTDIR are required")
    elif args.variant is not None and args.variant not in VARIANTS:
        parser.error("unknown variant %s (see --list-variants)" % args.variant)
    return args


def fail(path, reason):
    sys.stderr.write("dddgen: %s: %s\n" % (path, reason))
    return 1


def build(desc, variant_name):
    """The files to write and the manifest text of a model (or variant)."""
    expect = VARIANTS[variant_name](desc) if variant_name else None
    if expect != "open-fails":
        check_versions(desc)
    check_paper_codes(desc)
    model = Model(desc)
    files, manifest = model.build_files()
    if desc.get("_truncate_last_record"):
        last = None
        for t in TYPE_ORDER:
            for pos, r in enumerate(model.records[t]):
                if r["file"] == FILE_MAIN and (last is None or r["offset"] > last[2]["offset"]):
                    last = (t, pos + 1, r)
        t, pos, r = last
        files[desc["file"]] = files[desc["file"]][:r["offset"] + len(r["bytes"]) - 1]
        expect = "record-fails %d %d" % (t, pos)
    if expect and expect != "manifest":
        text = "dddgen-manifest 1\nexpect %s\n" % expect
    else:
        text = "\n".join(manifest) + "\n"
    return files, text


def main(argv):
    args = parse_args(argv[1:])
    if args.list_variants:
        print("\n".join(sorted(VARIANTS)))
        return 0
    src = args.model
    try:
        with open(src, encoding="utf-8") as f:
            desc = json.load(f)
    except OSError as e:
        return fail(src, e.strerror or str(e))
    except UnicodeDecodeError as e:
        return fail(src, "not UTF-8 (%s)" % e.reason)
    except json.JSONDecodeError as e:
        return fail(src, "bad JSON: %s" % e)
    if not isinstance(desc, dict):
        return fail(src, "bad model: the description must be a JSON object")
    try:
        files, manifest = build(desc, args.variant)
    except ModelError as e:
        return fail(src, str(e))
    except KeyError as e:
        return fail(src, "missing field %s" % json.dumps(e.args[0] if e.args else ""))
    except (TypeError, ValueError, IndexError, AttributeError, struct.error) as e:
        return fail(src, "bad value: %s" % e)
    outdir = args.outdir
    try:
        os.makedirs(outdir, exist_ok=True)
        omit = bool(desc.get("chained") and desc["chained"].get("omit"))
        for name, content in files.items():
            if omit and name == desc["chained"]["file"]:
                continue
            with open(os.path.join(outdir, name), "wb") as f:
                f.write(content)
        for lib in desc.get("string_libraries", []):
            if not lib.get("missing"):
                write_string_library(outdir, lib["file"], lib["strings"])
        with open(os.path.join(outdir, desc["file"] + ".manifest"), "w", encoding="ascii") as f:
            f.write(manifest)
    except OSError as e:
        return fail(e.filename or outdir, e.strerror or str(e))
    except (KeyError, TypeError, ValueError) as e:
        return fail(src, "bad string library: %s" % e)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
