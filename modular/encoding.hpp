// Bytes for the exact stage's exchanges: MultiPoly systems and rows in files (the worker program
// veldra-exact reads a system and writes rows), and images modulo a prime between processes.
// Integers are LEB128 varints (signed ones zigzagged), so the small ids, exponents and
// coefficients of IBP systems take a byte or two; a coefficient past 62 bits is written as its
// 64-bit limbs, little-endian whatever the machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <flint/flint.h>
#include <flint/fmpz.h>
#include <flint/fmpz_mpoly.h>

#include "../core/containers.hpp"
#include "../symbolic/multi_poly.hpp"
#include "rational_rows.hpp"

namespace veldra::modular {

using multi::MultiPoly;

// Thrown for bytes that are not what the reader expects: truncated, of another format or version,
// or inconsistent. The message is one line.
class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Appends to one growing buffer. The formats carry no field tags, so each method has a counterpart
// of the same name in ByteReader, and the two must change together and be called in the same
// order.
class ByteWriter {
public:
    void byte(std::uint8_t b) { bytes_.push_back(static_cast<char>(b)); }
    void raw(std::string_view text) { bytes_.append(text); }

    // Seven bits a byte, lowest first, with the top bit set while more follow: 300 becomes AC 02.
    // A value below 128 takes one byte, a full 64-bit one ten.
    void unsigned_int(std::uint64_t v) {
        while (v >= 0x80) {
            // The flag covers bit 7 of v, which is not lost: after the shift by seven it is the
            // lowest bit of the next byte.
            byte(static_cast<std::uint8_t>(v | 0x80));
            v >>= 7;
        }
        byte(static_cast<std::uint8_t>(v));
    }
    // Zigzag maps 0, -1, 1, -2 to 0, 1, 2, 3, so small negative numbers stay short. The left shift
    // is done unsigned, and v >> 63 is all ones for a negative v, which flips the bits.
    void signed_int(std::int64_t v) {
        unsigned_int((static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63));
    }
    void text(std::string_view s) {
        unsigned_int(s.size());
        raw(s);
    }
    void limb(std::uint64_t v) {
        for (int k = 0; k < 8; ++k) byte(static_cast<std::uint8_t>(v >> (8 * k)));
    }

    // A small integer as its zigzag value shifted once; a larger one flagged, with its limbs.
    void integer(const fmpz_t c) {
        // FLINT keeps values of up to 62 bits in the fmpz word itself, so *c is the number. Its
        // zigzag form fits 63 bits, which leaves room for the shift that frees the low bit as a
        // flag.
        if (!COEFF_IS_MPZ(*c)) {
            const std::int64_t v = *c;
            // -3 has the zigzag value 5 and is written as 10, a single byte whose clear low bit
            // marks a small integer.
            unsigned_int(((static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63)) << 1);
            return;
        }
        const slong limbs = static_cast<slong>(fmpz_size(c));
        // Must be exactly limbs long, since the loop below writes out the whole vector.
        scratch_.resize(static_cast<std::size_t>(limbs));
        fmpz_t magnitude;  // fmpz_get_ui_array takes no negative value
        fmpz_init(magnitude);
        fmpz_abs(magnitude, c);
        fmpz_get_ui_array(scratch_.data(), limbs, magnitude);
        fmpz_clear(magnitude);
        // Bit 0 marks the long form, bit 1 the sign, and the rest is the number of limbs: 2^64
        // needs two limbs and gets the head 9, its negative 11.
        unsigned_int((static_cast<std::uint64_t>(limbs) << 2) | (fmpz_sgn(c) < 0 ? 2u : 0u) | 1u);
        for (ulong l : scratch_) limb(l);
    }

    const std::string& bytes() const { return bytes_; }
    // Moves the buffer out, so it should be the last call on a writer.
    std::string take() { return std::move(bytes_); }

private:
    std::string bytes_;
    std::vector<ulong> scratch_;
};

// Reads from a view and owns nothing: the bytes must outlive the reader and the views that raw
// returns. pos_ never passes the end, so the subtractions size - pos_ cannot wrap.
class ByteReader {
public:
    explicit ByteReader(std::string_view bytes) : bytes_(bytes) {}

    bool at_end() const { return pos_ == bytes_.size(); }
    std::size_t left() const { return bytes_.size() - pos_; }

    std::uint8_t byte() {
        if (pos_ >= bytes_.size()) throw FormatError("truncated");
        return static_cast<std::uint8_t>(bytes_[pos_++]);
    }
    std::string_view raw(std::size_t count) {
        // Compared with what is left rather than as pos_ + count, which could wrap for a huge
        // count.
        if (count > bytes_.size() - pos_) throw FormatError("truncated");
        const std::string_view part = bytes_.substr(pos_, count);
        pos_ += count;
        return part;
    }
    std::uint64_t unsigned_int() {
        std::uint64_t v = 0;
        // Ten rounds at most, with shifts 0 to 63; a tenth byte that still announces another one
        // is refused. AC 02 gives 44 + (2 << 7) = 300.
        for (int shift = 0; shift < 64; shift += 7) {
            const std::uint8_t b = byte();
            v |= static_cast<std::uint64_t>(b & 0x7f) << shift;
            if (!(b & 0x80)) return v;
        }
        throw FormatError("a number longer than 64 bits");
    }
    std::int64_t signed_int() {
        const std::uint64_t v = unsigned_int();
        // Undoes the zigzag: the low bit becomes a mask of zeros or ones, so 3 gives 1 ^ -1 = -2.
        return static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1);
    }
    // A count of items that take at least a byte each: never more than the bytes left.
    std::size_t count() {
        // Callers size vectors by this number, so a damaged count fails here before memory is
        // asked for.
        const std::uint64_t n = unsigned_int();
        if (n > bytes_.size() - pos_) throw FormatError("a count larger than the bytes left");
        return static_cast<std::size_t>(n);
    }
    // Copies the characters, so the string does not depend on the bytes read.
    std::string text() { return std::string(raw(count())); }
    std::uint64_t limb() {
        std::uint64_t v = 0;
        for (int k = 0; k < 8; ++k) v |= static_cast<std::uint64_t>(byte()) << (8 * k);
        return v;
    }

    // c must be initialised by the caller, who also clears it; its old value is replaced.
    void integer(fmpz_t c) {
        const std::uint64_t head = unsigned_int();
        if (!(head & 1)) {
            const std::uint64_t z = head >> 1;
            // The head 10 gives z = 5 and so -3, the reverse of the writer's small form.
            fmpz_set_si(c, static_cast<slong>(static_cast<std::int64_t>(z >> 1) ^ -static_cast<std::int64_t>(z & 1)));
            return;
        }
        const std::uint64_t limbs = head >> 2;
        // The bytes left are divided by eight because limbs * 8 could wrap. Zero limbs never come
        // from the writer, which has the short form for 0.
        if (limbs == 0 || limbs > (bytes_.size() - pos_) / 8) throw FormatError("a bad integer");
        scratch_.resize(static_cast<std::size_t>(limbs));
        for (auto& l : scratch_) l = limb();
        fmpz_set_ui_array(c, scratch_.data(), static_cast<slong>(limbs));
        // The limbs hold the magnitude, so the sign is applied last.
        if (head & 2) fmpz_neg(c, c);
    }

private:
    std::string_view bytes_;
    std::size_t pos_ = 0;
    std::vector<ulong> scratch_;
};

// --- polynomials, equations and rows ------------------------------------------------------------

// Throws std::overflow_error for exponents that do not fit a word.
inline void write_poly(ByteWriter& out, const MultiPoly& a, std::vector<ulong>& exponents) {
    // Tested before the first byte goes out, so a polynomial that is refused leaves out unchanged;
    // reading exponents as words below depends on it.
    if (!fmpz_mpoly_degrees_fit_si(a.get(), a.ctx())) throw std::overflow_error("exponents too large");
    const slong length = fmpz_mpoly_length(a.get(), a.ctx());
    exponents.resize(a.context()->size());
    // The number of terms, then for each term one exponent per variable and the coefficient. 3 x^2
    // in the variables x, y is 01 02 00 0C; the zero polynomial is a single 00.
    out.unsigned_int(static_cast<std::uint64_t>(length));
    for (slong i = 0; i < length; ++i) {
        fmpz_mpoly_get_term_exp_ui(exponents.data(), a.get(), i, a.ctx());
        for (ulong e : exponents) out.unsigned_int(e);
        out.integer(a.get()->coeffs + i);
    }
}

// Terms must come leading first, without repeats or zeros, as write_poly writes them.
inline MultiPoly read_poly(ByteReader& in, const multi::Context& context, std::vector<ulong>& exponents) {
    MultiPoly a(context);
    const std::size_t length = in.count();
    exponents.resize(context->size());
    fmpz_t c;
    // c is a plain C value without a destructor, so it has to be cleared on both ways out; the
    // reads in the loop throw on bad bytes.
    fmpz_init(c);
    try {
        for (std::size_t i = 0; i < length; ++i) {
            for (auto& e : exponents) e = in.unsigned_int();
            in.integer(c);
            // Appends the term as it comes, neither sorting nor merging, so the check for
            // canonical form after the loop is what upholds the order and rejects repeats and
            // zeros.
            fmpz_mpoly_push_term_fmpz_ui(a.get(), c, exponents.data(), a.ctx());
        }
    } catch (...) {
        fmpz_clear(c);
        throw;
    }
    fmpz_clear(c);
    if (!fmpz_mpoly_is_canonical(a.get(), a.ctx())) throw FormatError("a polynomial whose terms are out of order");
    return a;
}

// The number of entries, then each id with its coefficient in the order of the equation, which
// read_equation requires to be strictly ascending.
inline void write_equation(ByteWriter& out, const Equation<MultiPoly>& equation, std::vector<ulong>& exponents) {
    out.unsigned_int(equation.size());
    for (const auto& [id, coefficient] : equation) {
        out.signed_int(id);
        write_poly(out, coefficient, exponents);
    }
}

inline Equation<MultiPoly> read_equation(ByteReader& in, const multi::Context& context, std::vector<ulong>& exponents) {
    Equation<MultiPoly> equation;
    const std::size_t entries = in.count();
    for (std::size_t k = 0; k < entries; ++k) {
        const std::int64_t id = in.signed_int();
        // Tested on the 64-bit value, before the cast could cut it down to another id.
        if (id < INT32_MIN || id > INT32_MAX) throw FormatError("an integral id past 32 bits");
        MultiPoly c = read_poly(in, context, exponents);
        // Comparing with the last id stored rejects repeats as well as disorder, and makes the end
        // the right hint for the insertion.
        if (!equation.empty() && equation.rbegin()->first >= id) throw FormatError("ids out of order");
        // A polynomial of no terms passes read_poly, so zero has to be caught here.
        if (multi::is_zero(c)) throw FormatError("a zero coefficient");
        equation.emplace_hint(equation.end(), static_cast<IntegralId>(id), std::move(c));
    }
    return equation;
}

// --- files ----------------------------------------------------------------------------------------

// A file starts with this line, then a byte for its kind, the variables and its records; a
// system file ends with the pivots whose rows are wanted.
inline constexpr std::string_view file_magic = "veldra-exact 2\n";
// The letters are written to the file as they are, so changing one makes existing files
// unreadable.
enum class FileKind : std::uint8_t { system = 'S', rows = 'R' };

// The magic goes out without a length, the names each with one. count must equal the number of
// records written afterwards, because the readers loop by it.
inline void write_header(ByteWriter& out, FileKind kind, const std::vector<std::string>& names, std::size_t count) {
    out.raw(file_magic);
    out.byte(static_cast<std::uint8_t>(kind));
    out.unsigned_int(names.size());
    for (const std::string& name : names) out.text(name);
    out.unsigned_int(count);
}

// The variables of the file; in is left at its first record, count set to the number of records.
inline std::vector<std::string> read_header(ByteReader& in, FileKind kind, std::size_t& count) {
    // Takes no more than is there, so that a short file reaches the comparisons below instead of
    // failing in raw. An empty file or a cut-off magic is a prefix and counts as truncated;
    // "veldra-exact 2" is another version.
    const std::string_view magic = in.raw(std::min(file_magic.size(), in.left()));
    if (magic != file_magic) {
        if (file_magic.starts_with(magic)) throw FormatError("truncated");
        if (magic.starts_with("veldra-exact ")) throw FormatError("a veldra-exact file of another version");
        throw FormatError("not a veldra-exact file");
    }
    const auto found = static_cast<FileKind>(in.byte());
    if (found != kind)
        throw FormatError(kind == FileKind::system ? "a file of rows, not of a system" : "a file of a system, not of rows");
    std::vector<std::string> names(in.count());
    if (names.empty()) throw FormatError("no variables");
    for (auto& name : names) name = in.text();
    count = in.count();
    return names;
}

// The bytes of a system file for ibps, whose polynomials all have the variables names, and for
// keep, the pivots (ascending) whose rows are wanted; every row is without keep.
inline std::string system_bytes(const EquationSystem<MultiPoly>& ibps, const std::vector<std::string>& names,
                                const std::vector<IntegralId>* keep = nullptr) {
    ByteWriter out;
    write_header(out, FileKind::system, names, ibps.size());
    std::vector<ulong> exponents;
    for (const auto& equation : ibps) write_equation(out, equation, exponents);
    out.byte(keep != nullptr ? 'K' : 'A');
    if (keep != nullptr) {
        out.unsigned_int(keep->size());
        for (IntegralId id : *keep) out.signed_int(id);
    }
    return out.take();
}

// Each record is the pivot followed by its equation in the layout of write_equation.
inline std::string rows_bytes(const RowList<MultiPoly>& rows, const std::vector<std::string>& names) {
    ByteWriter out;
    write_header(out, FileKind::rows, names, rows.size());
    std::vector<ulong> exponents;
    for (const auto& [pivot, equation] : rows) {
        out.signed_int(pivot);
        write_equation(out, equation, exponents);
    }
    return out.take();
}

// The system of a system file; context, when given, must have the file's variables (else the
// file's are made into one). keep, when given, becomes the file's wanted pivots, none for every
// row.
inline EquationSystem<MultiPoly> read_system_bytes(std::string_view bytes, multi::Context& context,
                                                   std::optional<std::vector<IntegralId>>* keep = nullptr) {
    ByteReader in(bytes);
    std::size_t count = 0;
    const std::vector<std::string> names = read_header(in, FileKind::system, count);
    if (!context || context->names() != names) context = multi::make_context(names);
    EquationSystem<MultiPoly> ibps;
    ibps.reserve(count);
    std::vector<ulong> exponents;
    for (std::size_t k = 0; k < count; ++k) ibps.push_back(read_equation(in, context, exponents));
    std::optional<std::vector<IntegralId>> wanted;
    switch (in.byte()) {
    case 'A': break;
    case 'K': {
        wanted.emplace(in.count());
        for (std::size_t k = 0; k < wanted->size(); ++k) {
            const std::int64_t id = in.signed_int();
            if (id < INT32_MIN || id > INT32_MAX) throw FormatError("an integral id past 32 bits");
            if (k > 0 && (*wanted)[k - 1] >= id) throw FormatError("wanted pivots out of order");
            (*wanted)[k] = static_cast<IntegralId>(id);
        }
        break;
    }
    default: throw FormatError("no list of the rows wanted");
    }
    if (!in.at_end()) throw FormatError("bytes after the list of the rows wanted");
    if (keep != nullptr) *keep = std::move(wanted);
    return ibps;
}

inline RowList<MultiPoly> read_rows_bytes(std::string_view bytes, multi::Context& context) {
    ByteReader in(bytes);
    std::size_t count = 0;
    const std::vector<std::string> names = read_header(in, FileKind::rows, count);
    if (!context || context->names() != names) context = multi::make_context(names);
    RowList<MultiPoly> rows;
    rows.reserve(count);
    std::vector<ulong> exponents;
    for (std::size_t k = 0; k < count; ++k) {
        const std::int64_t pivot = in.signed_int();
        // The pivot gets the same test before its cast as the ids in read_equation.
        if (pivot < INT32_MIN || pivot > INT32_MAX) throw FormatError("an integral id past 32 bits");
        rows.emplace_back(static_cast<IntegralId>(pivot), read_equation(in, context, exponents));
    }
    if (!in.at_end()) throw FormatError("bytes after the last row");
    return rows;
}

// The whole file at path; std::runtime_error naming it when it cannot be read.
inline std::string read_file(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) throw std::runtime_error(path + ": cannot open it");
    std::string bytes;
    char buffer[1 << 16];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
    // fread returns 0 both at the end and on an error; only ferror tells them apart, and it must
    // be asked before fclose.
    const bool failed = std::ferror(file);
    std::fclose(file);
    if (failed) throw std::runtime_error(path + ": cannot read it");
    return bytes;
}

// Replaces a file that exists. A failed write may leave a partial file behind, which the readers'
// checks for truncation are there to notice.
inline void write_file(const std::string& path, const std::string& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) throw std::runtime_error(path + ": cannot create it");
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose flushes what is still buffered, so its result counts too. It stands first in the
    // condition so that the file is closed even after a short write.
    if (std::fclose(file) != 0 || !written) throw std::runtime_error(path + ": cannot write it");
}

// --- images between processes -----------------------------------------------------------------

inline void write_image(ByteWriter& out, const Image& image) {
    out.unsigned_int(image.prime);
    out.unsigned_int(image.rows.size());
    for (const RowImage& row : image.rows) {
        out.signed_int(row.pivot);
        out.unsigned_int(row.ids.size());
        for (std::size_t k = 0; k < row.ids.size(); ++k) {
            out.signed_int(row.ids[k]);
            const CoefficientImage& c = row.coefficients[k];
            out.unsigned_int(c.residues.size());
            for (ulong e : c.exponents) out.unsigned_int(e);
            for (mp_limb_t r : c.residues) out.unsigned_int(r);
        }
    }
}

// Leaves the reader just past the image without asking for the end of the bytes, so more may
// follow. variables must match the writer's, or exponents and residues are split at the wrong
// place.
inline Image read_image(ByteReader& in, std::size_t variables) {
    Image image;
    image.prime = in.unsigned_int();
    image.rows.resize(in.count());
    for (RowImage& row : image.rows) {
        row.pivot = static_cast<IntegralId>(in.signed_int());
        const std::size_t entries = in.count();
        row.ids.resize(entries);
        row.coefficients.resize(entries);
        for (std::size_t k = 0; k < entries; ++k) {
            row.ids[k] = static_cast<IntegralId>(in.signed_int());
            CoefficientImage& c = row.coefficients[k];
            const std::size_t terms = in.count();
            // The exponents of the terms lie one after another in a flat vector, variables to a
            // term.
            c.exponents.resize(terms * variables);
            c.residues.resize(terms);
            for (auto& e : c.exponents) e = in.unsigned_int();
            for (auto& r : c.residues) r = in.unsigned_int();
        }
    }
    return image;
}

} // namespace veldra::modular
