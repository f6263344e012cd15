// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/pdf2epub/PageTextReader.h"

#include <PDFDoc.h>
#include <Dict.h>
#include <Gfx.h>
#include <GfxFont.h>
#include <GfxState.h>
#include <goo/GooString.h>
#include <Object.h>
#include <OutputDev.h>
#include <Page.h>
#include <Stream.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace pdf2epub {

namespace {

// A page whose content inflates to more than this is left to poppler, which reads it
// piece by piece: a page of the renderer's holds a few hundred kilobytes at most, and each
// page reader holds its page's content whole.
constexpr size_t kMaxContentBytes = 4 * 1024 * 1024;
// Fonts kept for the document; past this count the cache starts again, so that a file
// with a new font on every page cannot make it grow without end.
constexpr size_t kMaxCachedFonts = 512;

// The operators this reader knows, found by name once per operator.
enum class Op {
    Unknown,
    // text objects, state, positioning and showing
    BT,
    ET,
    Tc,
    Tw,
    Tz,
    TL,
    Tf,
    Tr,
    Ts,
    Td,
    TD,
    Tm,
    TStar,
    Tj,
    TJ,
    Quote,
    DoubleQuote,
    // graphics state
    q,
    Q,
    cm,
    gs,
    Do,
    FillSpace,
    StrokeSpace,
    FillDevice,
    StrokeDevice,
    // painting: a fill, a stroke, or both
    Fill,
    Stroke,
    FillStroke,
    // drawn nothing of text and changing nothing text depends on
    Ignored,
    // left to poppler
    Declined,
};

Op OperatorOf(std::string_view op) {
    switch (op.size()) {
    case 1:
        switch (op[0]) {
        case 'q': return Op::q;
        case 'Q': return Op::Q;
        case '\'': return Op::Quote;
        case '"': return Op::DoubleQuote;
        case 'f':
        case 'F': return Op::Fill;
        case 'S':
        case 's': return Op::Stroke;
        case 'B':
        case 'b': return Op::FillStroke;
        case 'g': return Op::FillDevice;
        case 'G': return Op::StrokeDevice;
        case 'k': return Op::FillDevice;
        case 'K': return Op::StrokeDevice;
        case 'w':
        case 'J':
        case 'j':
        case 'M':
        case 'd':
        case 'i':
        case 'm':
        case 'l':
        case 'c':
        case 'v':
        case 'y':
        case 'h':
        case 'n':
        case 'W': return Op::Ignored;
        default: return Op::Unknown;
        }
    case 2:
        if (op[0] == 'T') {
            switch (op[1]) {
            case 'c': return Op::Tc;
            case 'w': return Op::Tw;
            case 'z': return Op::Tz;
            case 'L': return Op::TL;
            case 'f': return Op::Tf;
            case 'r': return Op::Tr;
            case 's': return Op::Ts;
            case 'd': return Op::Td;
            case 'D': return Op::TD;
            case 'm': return Op::Tm;
            case '*': return Op::TStar;
            case 'j': return Op::Tj;
            case 'J': return Op::TJ;
            default: return Op::Unknown;
            }
        }
        if (op == "BT") return Op::BT;
        if (op == "ET") return Op::ET;
        if (op == "cm") return Op::cm;
        if (op == "gs") return Op::gs;
        if (op == "cs") return Op::FillSpace;
        if (op == "CS") return Op::StrokeSpace;
        if (op == "rg") return Op::FillDevice;
        if (op == "RG") return Op::StrokeDevice;
        if (op == "f*") return Op::Fill;
        if (op == "B*" || op == "b*") return Op::FillStroke;
        if (op == "W*" || op == "re" || op == "ri" || op == "sc" || op == "SC" || op == "MP" || op == "DP" ||
            op == "BX" || op == "EX")
            return Op::Ignored;
        if (op == "Do") return Op::Do;
        if (op == "sh" || op == "BI" || op == "ID" || op == "EI" || op == "d0" || op == "d1") return Op::Declined;
        return Op::Unknown;
    case 3:
        if (op == "scn" || op == "SCN" || op == "BMC" || op == "EMC") return Op::Ignored;
        if (op == "BDC") return Op::Declined;  // marked content may be optional or carry its own text
        return Op::Unknown;
    default: return Op::Unknown;
    }
}

// The keys of a graphics state dictionary that change nothing of where text lands or
// what is drawn as text.
bool IsPlainGraphicsStateKey(std::string_view key) {
    static constexpr std::string_view kKeys[] = {"Type", "LW", "LC", "LJ", "ML", "D",  "RI",  "OP", "op",
                                                 "OPM",  "FL", "SA", "SM", "CA", "ca", "AIS", "TK", "BM"};
    for (std::string_view k : kKeys)
        if (k == key) return true;
    return false;
}

// Whether a colour space given by name is a pattern: 1 yes, 0 no, -1 when the name is
// not one of the spaces PDF names.
int IsPatternSpaceName(std::string_view name) {
    if (name == "Pattern") return 1;
    static constexpr std::string_view kOthers[] = {"DeviceGray", "DeviceRGB", "DeviceCMYK", "CalGray", "CalRGB", "Lab"};
    for (std::string_view other : kOthers)
        if (name == other) return 0;
    return -1;
}

// The same for a colour space of the page's resources, -1 when it cannot be told.
int IsPatternSpace(const Object& space) {
    if (space.isName()) return IsPatternSpaceName(space.getName());
    if (space.isArray() && space.arrayGetLength() > 0) {
        const Object& family = space.arrayGetNF(0);
        if (!family.isName()) return -1;
        return family.isName("Pattern") ? 1 : 0;
    }
    return -1;
}

}  // namespace

bool PageTextReaderEnabled() {
    const char* value = std::getenv("TOMEWRIGHT_PAGE_TEXT_READER");
    return !(value && std::strcmp(value, "poppler") == 0);
}

// The reading of one page: its state, its resources, and the device it draws on.
class PageTextReader::Page {
public:
    Page(PageTextReader& reader, ::Page& page, OutputDev& device)
        : m_reader(reader),
          m_page(page),
          m_xref(reader.m_doc.getXRef()),
          m_device(device),
          m_resources(page.getResourceDict()) {
        m_state = new GfxState(72, 72, page.getCropBox(), page.getRotate(), device.upsideDown());
        m_paint.push_back(Paint{});
    }
    ~Page() {
        while (m_state->hasSaves()) m_state = m_state->restore();
        delete m_state;
    }

    // Draws the content on the device as poppler draws a whole page; false when declined.
    bool Run(int number, std::string_view content, std::vector<size_t> breaks) {
        m_device.startPage(number, m_state, m_xref);
        m_device.setDefaultCTM(m_state->getCTM());
        m_device.updateAll(m_state);
        // poppler draws the content inside one saved state of its own.
        Save();
        ContentLexer& lexer = m_reader.m_lexer;
        lexer.Reset(content, std::move(breaks));
        const int outerDepth = m_depth;
        for (;;) {
            std::string_view op;
            const ContentLexer::Step step = lexer.Next(op);
            if (step == ContentLexer::Step::End) break;
            if (step == ContentLexer::Step::Unsupported) return Decline("a token this reader does not take");
            if (!Execute(OperatorOf(op), op)) return false;
        }
        while (m_depth > outerDepth) Restore();  // saved states the content left open
        Restore();
        m_device.endPage();
        return true;
    }

private:
    struct Paint {
        bool fillPattern = false, strokePattern = false;
    };

    bool Decline(std::string why) {
        m_reader.m_declined = std::move(why);
        return false;
    }

    const ContentOperand& Arg(int i) const { return m_reader.m_lexer.Operand(i); }
    int Args() const { return m_reader.m_lexer.OperandCount(); }
    bool Numbers(int count) const {
        if (Args() != count) return false;
        for (int i = 0; i < count; ++i)
            if (!Arg(i).IsNumber()) return false;
        return true;
    }
    double Num(int i) const { return Arg(i).number; }

    void Save() {
        m_device.saveState(m_state);
        m_state = m_state->save();
        m_paint.push_back(m_paint.back());
        ++m_depth;
    }
    void Restore() {
        m_state = m_state->restore();
        m_device.restoreState(m_state);
        m_paint.pop_back();
        --m_depth;
    }

    // A resource of the page by kind ("Font", "ExtGState", "ColorSpace") and name, fetched.
    Object Resource(const char* kind, std::string_view name) {
        if (!m_resources) return Object(objNull);
        m_name.assign(name);
        Object group = m_resources->lookup(kind);
        if (!group.isDict()) return Object(objNull);
        return group.dictLookup(m_name.c_str());
    }

    std::shared_ptr<GfxFont> FontOf(std::string_view name) {
        for (const auto& [known, font] : m_pageFonts)
            if (known == name) return font;
        if (!m_resources) return nullptr;
        Object group = m_resources->lookup("Font");
        if (!group.isDict()) return nullptr;
        m_name.assign(name);
        const Object& entry = group.dictLookupNF(m_name.c_str());
        if (!entry.isRef()) return nullptr;  // a font written in place is left to poppler
        const Ref ref = entry.getRef();
        const long long key = static_cast<long long>(ref.num) << 20 ^ ref.gen;
        auto& cache = m_reader.m_fonts;
        auto found = cache.find(key);
        std::shared_ptr<GfxFont> font;
        if (found != cache.end()) {
            font = found->second;
        } else {
            Object dict = entry.fetch(m_xref);
            if (!dict.isDict()) return nullptr;
            font = std::shared_ptr<GfxFont>(GfxFont::makeFont(m_xref, m_name.c_str(), ref, dict.getDict()));
            if (!font || !font->isOk()) return nullptr;
            if (cache.size() >= kMaxCachedFonts) cache.clear();
            cache.emplace(key, font);
        }
        m_pageFonts.emplace_back(name, font);
        return font;
    }

    bool SetFont() {
        if (Args() != 2 || Arg(0).kind != ContentOperand::Kind::Name || !Arg(1).IsNumber())
            return Decline("Tf operands");
        const std::string_view name = m_reader.m_lexer.Name(Arg(0));
        const std::shared_ptr<GfxFont> font = FontOf(name);
        if (!font) return Decline("a font poppler must load");
        if (font->getType() == fontType3) return Decline("a Type 3 font");
        if (font->getWMode() != 0) return Decline("vertical writing");
        if (!font->hasToUnicodeCMap()) return Decline("a font without a ToUnicode map");
        m_state->setFont(font, Num(1));
        m_fontChanged = true;
        return true;
    }

    bool GraphicsState(std::string_view name) {
        for (const auto& [known, plain] : m_plainStates)
            if (known == name) return plain ? true : Decline("a graphics state beyond lines and opacity");
        // One that is not there is passed over by poppler.
        const Object dict = Resource("ExtGState", name);
        bool plain = dict.isDict() || dict.isNull();
        for (int i = 0; plain && dict.isDict() && i < dict.dictGetLength(); ++i) {
            const std::string_view key = dict.dictGetKey(i);
            if (key == "SMask") {
                plain = dict.dictGetValNF(i).isName("None");
            } else {
                plain = IsPlainGraphicsStateKey(key);
            }
        }
        m_plainStates.emplace_back(name, plain);
        return plain ? true : Decline("a graphics state beyond lines and opacity");
    }

    // Whether a colour space named in `cs`/`CS` is a pattern: 1, 0, or -1 when poppler would
    // keep the space it had.
    int PatternSpace(std::string_view name) {
        for (const auto& [known, pattern] : m_spaces)
            if (known == name) return pattern;
        int pattern = IsPatternSpaceName(name);
        if (pattern < 0) pattern = IsPatternSpace(Resource("ColorSpace", name));
        m_spaces.emplace_back(name, pattern);
        return pattern;
    }

    // One string of a text-showing operator, character by character.
    bool ShowText(std::string_view bytes) {
        const std::shared_ptr<GfxFont>& font = m_state->getFont();
        m_shown.clear();
        m_shown.append(bytes.data(), bytes.size());
        m_device.beginString(m_state, &m_shown);
        if (!(m_state->getRender() & 1) && m_paint.back().fillPattern) return Decline("text filled with a pattern");
        double riseX, riseY;
        m_state->textTransformDelta(0, m_state->getRise(), &riseX, &riseY);
        const char* p = bytes.data();
        int len = static_cast<int>(bytes.size());
        while (len > 0) {
            CharCode code;
            const Unicode* u = nullptr;
            int uLen = 0;
            double dx, dy, originX, originY;
            const int n = font->getNextChar(p, len, &code, &u, &uLen, &dx, &dy, &originX, &originY);
            if (n <= 0) break;
            dx = dx * m_state->getFontSize() + m_state->getCharSpace();
            if (n == 1 && *p == ' ') dx += m_state->getWordSpace();
            dx *= m_state->getHorizScaling();
            dy *= m_state->getFontSize();
            double tdx, tdy, tOriginX, tOriginY;
            m_state->textTransformDelta(dx, dy, &tdx, &tdy);
            originX *= m_state->getFontSize();
            originY *= m_state->getFontSize();
            m_state->textTransformDelta(originX, originY, &tOriginX, &tOriginY);
            m_device.drawChar(m_state, m_state->getCurX() + riseX, m_state->getCurY() + riseY, tdx, tdy, tOriginX,
                              tOriginY, code, n, u, uLen);
            m_state->shift(tdx, tdy);
            p += n;
            len -= n;
        }
        m_device.endString(m_state);
        return true;
    }

    // A picture (an image XObject) drawn by poppler's interpreter, on the same device in the
    // same place: "/Name Do" read by a Gfx of its own over the page's resources, its state
    // set to this one's transformation. A form may draw text, and is left to poppler with
    // the whole page. A device that takes text alone draws no picture (poppler's neither).
    bool DrawPicture(std::string_view name) {
        const Object picture = Resource("XObject", name);
        if (picture.isNull()) return true;  // passed over by poppler too
        if (!picture.isStream() || !picture.streamGetDict()->lookup("Subtype").isName("Image"))
            return Decline("a form or other XObject");
        if (!m_device.needNonText()) return true;
        m_call.assign("/").append(name).append(" Do");
        Object call(static_cast<Stream*>(
            new MemStream(m_call.data(), 0, static_cast<Goffset>(m_call.size()), Object(objNull))));
        Gfx gfx(&m_reader.m_doc, &m_device, m_resources, m_page.getCropBox(), nullptr);
        const double* ctm = m_state->getCTM();
        gfx.getState()->setCTM(ctm[0], ctm[1], ctm[2], ctm[3], ctm[4], ctm[5]);
        gfx.display(&call);
        // The text device's font may have been touched: it is brought up to date again
        // before the next text is shown, as it was before the picture.
        m_fontChanged = true;
        return true;
    }

    // The font brought up to date before text is shown, as poppler does it.
    void FontBeforeShow() {
        if (m_fontChanged) {
            m_device.updateFont(m_state);
            m_fontChanged = false;
        }
    }

    void NextLine() {
        m_state->textMoveTo(m_state->getLineX(), m_state->getLineY() - m_state->getLeading());
        m_device.updateTextPos(m_state);
    }

    bool Execute(Op op, std::string_view name) {
        const ContentLexer& lexer = m_reader.m_lexer;
        switch (op) {
        case Op::BT:
            m_state->setTextMat(1, 0, 0, 1, 0, 0);
            m_state->textMoveTo(0, 0);
            m_device.updateTextMat(m_state);
            m_device.updateTextPos(m_state);
            m_fontChanged = true;
            return true;
        case Op::ET: m_device.endTextObject(m_state); return true;
        case Op::Tc:
            if (!Numbers(1)) return Decline("Tc operands");
            m_state->setCharSpace(Num(0));
            m_device.updateCharSpace(m_state);
            return true;
        case Op::Tw:
            if (!Numbers(1)) return Decline("Tw operands");
            m_state->setWordSpace(Num(0));
            m_device.updateWordSpace(m_state);
            return true;
        case Op::Tz:
            if (!Numbers(1)) return Decline("Tz operands");
            m_state->setHorizScaling(Num(0));
            m_device.updateHorizScaling(m_state);
            m_fontChanged = true;
            return true;
        case Op::TL:
            if (!Numbers(1)) return Decline("TL operands");
            m_state->setLeading(Num(0));
            return true;
        case Op::Tf: return SetFont();
        case Op::Tr:
            if (Args() != 1 || Arg(0).kind != ContentOperand::Kind::Int) return Decline("Tr operands");
            m_state->setRender(static_cast<int>(Num(0)));
            m_device.updateRender(m_state);
            return true;
        case Op::Ts:
            if (!Numbers(1)) return Decline("Ts operands");
            m_state->setRise(Num(0));
            m_device.updateRise(m_state);
            return true;
        case Op::Td:
            if (!Numbers(2)) return Decline("Td operands");
            m_state->textMoveTo(m_state->getLineX() + Num(0), m_state->getLineY() + Num(1));
            m_device.updateTextPos(m_state);
            return true;
        case Op::TD: {
            if (!Numbers(2)) return Decline("TD operands");
            const double tx = m_state->getLineX() + Num(0);
            double ty = Num(1);
            m_state->setLeading(-ty);
            ty += m_state->getLineY();
            m_state->textMoveTo(tx, ty);
            m_device.updateTextPos(m_state);
            return true;
        }
        case Op::Tm:
            if (!Numbers(6)) return Decline("Tm operands");
            m_state->setTextMat(Num(0), Num(1), Num(2), Num(3), Num(4), Num(5));
            m_state->textMoveTo(0, 0);
            m_device.updateTextMat(m_state);
            m_device.updateTextPos(m_state);
            m_fontChanged = true;
            return true;
        case Op::TStar:
            if (Args() != 0) return Decline("T* operands");
            NextLine();
            return true;
        case Op::Tj:
            if (Args() != 1 || Arg(0).kind != ContentOperand::Kind::String) return Decline("Tj operands");
            if (!m_state->getFont()) return true;  // no font: poppler shows nothing
            FontBeforeShow();
            m_device.beginStringOp(m_state);
            if (!ShowText(lexer.String(Arg(0)))) return false;
            m_device.endStringOp(m_state);
            return true;
        case Op::Quote:
            if (Args() != 1 || Arg(0).kind != ContentOperand::Kind::String) return Decline("' operands");
            if (!m_state->getFont()) return true;
            FontBeforeShow();
            NextLine();
            m_device.beginStringOp(m_state);
            if (!ShowText(lexer.String(Arg(0)))) return false;
            m_device.endStringOp(m_state);
            return true;
        case Op::DoubleQuote:
            if (Args() != 3 || !Arg(0).IsNumber() || !Arg(1).IsNumber() || Arg(2).kind != ContentOperand::Kind::String)
                return Decline("\" operands");
            if (!m_state->getFont()) return true;
            FontBeforeShow();
            m_state->setWordSpace(Num(0));
            m_state->setCharSpace(Num(1));
            m_state->textMoveTo(m_state->getLineX(), m_state->getLineY() - m_state->getLeading());
            m_device.updateWordSpace(m_state);
            m_device.updateCharSpace(m_state);
            m_device.updateTextPos(m_state);
            m_device.beginStringOp(m_state);
            if (!ShowText(lexer.String(Arg(2)))) return false;
            m_device.endStringOp(m_state);
            return true;
        case Op::TJ: {
            if (Args() != 1 || Arg(0).kind != ContentOperand::Kind::Array) return Decline("TJ operands");
            if (!m_state->getFont()) return true;
            FontBeforeShow();
            m_device.beginStringOp(m_state);
            const ContentOperand& array = Arg(0);
            for (size_t i = 0; i < array.length; ++i) {
                const ContentOperand& item = lexer.Item(array, i);
                if (item.IsNumber()) {
                    m_state->textShift(-item.number * 0.001 * m_state->getFontSize() * m_state->getHorizScaling(), 0);
                    m_device.updateTextShift(m_state, item.number);
                } else if (item.kind == ContentOperand::Kind::String) {
                    if (!ShowText(lexer.String(item))) return false;
                }  // anything else is passed over, as poppler does
            }
            m_device.endStringOp(m_state);
            return true;
        }
        case Op::q:
            if (Args() != 0) return Decline("q operands");
            Save();
            return true;
        case Op::Q:
            if (Args() != 0) return Decline("Q operands");
            if (m_depth <= 1) return Decline("Q without its q");
            Restore();
            return true;
        case Op::cm:
            if (!Numbers(6)) return Decline("cm operands");
            m_state->concatCTM(Num(0), Num(1), Num(2), Num(3), Num(4), Num(5));
            m_device.updateCTM(m_state, Num(0), Num(1), Num(2), Num(3), Num(4), Num(5));
            m_fontChanged = true;
            return true;
        case Op::gs:
            if (Args() != 1 || Arg(0).kind != ContentOperand::Kind::Name) return Decline("gs operands");
            return GraphicsState(lexer.Name(Arg(0)));
        case Op::FillSpace:
        case Op::StrokeSpace: {
            if (Args() != 1 || Arg(0).kind != ContentOperand::Kind::Name) return Decline("cs operands");
            const int pattern = PatternSpace(lexer.Name(Arg(0)));
            if (pattern >= 0)
                (op == Op::FillSpace ? m_paint.back().fillPattern : m_paint.back().strokePattern) = pattern;
            return true;
        }
        case Op::FillDevice: m_paint.back().fillPattern = false; return true;
        case Op::StrokeDevice: m_paint.back().strokePattern = false; return true;
        case Op::Fill:
            if (m_paint.back().fillPattern) return Decline("a fill with a pattern");
            return true;
        case Op::Stroke:
            if (m_paint.back().strokePattern) return Decline("a stroke with a pattern");
            return true;
        case Op::FillStroke:
            if (m_paint.back().fillPattern || m_paint.back().strokePattern) return Decline("painting with a pattern");
            return true;
        case Op::Do:
            if (Args() != 1 || Arg(0).kind != ContentOperand::Kind::Name) return Decline("Do operands");
            return DrawPicture(lexer.Name(Arg(0)));
        case Op::Ignored: return true;
        case Op::Declined: return Decline("the operator " + std::string(name));
        case Op::Unknown: break;
        }
        return Decline("the unknown operator " + std::string(name));
    }

    PageTextReader& m_reader;
    ::Page& m_page;
    XRef* m_xref;
    OutputDev& m_device;
    Dict* m_resources;
    GfxState* m_state;
    std::vector<Paint> m_paint;
    int m_depth = 0;
    bool m_fontChanged = false;
    std::string m_name;  // a resource name with its terminating zero
    std::string m_call;  // the content that draws a picture
    GooString m_shown;
    // What the page's resources were found to be, by name (the names point into the content).
    std::vector<std::pair<std::string_view, std::shared_ptr<GfxFont>>> m_pageFonts;
    std::vector<std::pair<std::string_view, bool>> m_plainStates;
    std::vector<std::pair<std::string_view, int>> m_spaces;
};

PageTextReader::PageTextReader(PDFDoc& doc) : m_doc(doc) {}
PageTextReader::~PageTextReader() = default;

namespace {

// Appends what `stream` gives, through poppler's filters, to `out`: false when it would
// pass `limit` bytes.
bool AppendDecoded(Stream* stream, std::string& out, size_t limit) {
    constexpr size_t kChunk = 1 << 16;
    stream->reset();
    for (;;) {
        const size_t at = out.size();
        if (at > limit) break;
        out.resize(at + kChunk);
        const int n = stream->doGetChars(static_cast<int>(kChunk), reinterpret_cast<unsigned char*>(&out[at]));
        out.resize(at + static_cast<size_t>(std::max(n, 0)));
        if (n <= 0) break;
    }
    stream->close();
    return out.size() <= limit;
}

// A stream compressed with Flate and nothing else (no predictor): inflated here by zlib,
// which is several times as fast as poppler's own decoder and gives the same bytes. False
// (with `out` as it was) when the stream is of another kind or its data is not a whole
// zlib stream, for poppler to decode; also false with `tooLarge` set when it inflates to
// more than `limit` bytes.
bool AppendInflated(Stream* stream, std::string& out, size_t limit, std::string& raw, bool& tooLarge) {
    Dict* dict = stream->getDict();
    if (!dict || stream->getKind() != strFlate) return false;
    const Object filter = dict->lookup("Filter");
    const bool flateOnly = filter.isName("FlateDecode") || filter.isName("Fl") ||
                           (filter.isArray() && filter.arrayGetLength() == 1 &&
                            (filter.arrayGetNF(0).isName("FlateDecode") || filter.arrayGetNF(0).isName("Fl")));
    if (!flateOnly || !dict->lookupNF("DecodeParms").isNull() || !dict->lookupNF("DP").isNull()) return false;
    Stream* encoded = stream->getNextStream();
    if (!encoded) return false;
    raw.clear();
    if (!AppendDecoded(encoded, raw, limit)) return false;
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    const size_t start = out.size();
    z.next_in = reinterpret_cast<Bytef*>(raw.data());
    z.avail_in = static_cast<uInt>(raw.size());
    int status = Z_OK;
    while (status == Z_OK) {
        const size_t at = out.size();
        if (at - start > limit) break;
        const size_t room = std::clamp<size_t>(raw.size() * 4, 1 << 16, 1 << 20);
        out.resize(at + room);
        z.next_out = reinterpret_cast<Bytef*>(&out[at]);
        z.avail_out = static_cast<uInt>(room);
        status = inflate(&z, Z_NO_FLUSH);
        out.resize(at + (room - z.avail_out));
        if (status == Z_BUF_ERROR && z.avail_in == 0) break;  // the data ends before the stream does
    }
    inflateEnd(&z);
    tooLarge = out.size() - start > limit;
    if (status != Z_STREAM_END || tooLarge) {
        out.resize(start);
        return false;
    }
    return true;
}

}  // namespace

bool PageTextReader::AppendContent(Stream* stream) {
    bool tooLarge = false;
    if (AppendInflated(stream, m_content, kMaxContentBytes, m_raw, tooLarge))
        return m_content.size() <= kMaxContentBytes;
    return !tooLarge && AppendDecoded(stream, m_content, kMaxContentBytes);
}

bool PageTextReader::Read(int number, OutputDev& device) {
    m_declined.clear();
    if (m_content.capacity() > kMaxContentBytes / 4) std::string().swap(m_content);
    ::Page* page = m_doc.getPage(number);
    if (!page) {
        m_declined = "no such page";
        return false;
    }
    // Annotations are drawn after the content: only links without an appearance of their
    // own draw no text.
    const Object annots = page->getAnnotsObject();
    if (annots.isArray()) {
        for (int i = 0; i < annots.arrayGetLength(); ++i) {
            const Object annot = annots.arrayGet(i);
            if (!annot.isDict() || !annot.dictLookup("Subtype").isName("Link") || !annot.dictLookupNF("AP").isNull()) {
                m_declined = "an annotation that may draw";
                return false;
            }
        }
    } else if (!annots.isNull()) {
        m_declined = "annotations that are not a list";
        return false;
    }
    // The content, inflated into one run of bytes; the pieces of an array of streams
    // joined by a line end, as the end of a stream ends a token for poppler's lexer.
    m_content.clear();
    const Object contents = page->getContents();
    const int pieces = contents.isArray() ? contents.arrayGetLength() : contents.isNull() ? 0 : 1;
    std::vector<size_t> breaks;
    for (int i = 0; i < pieces; ++i) {
        if (i > 0) {
            breaks.push_back(m_content.size());
            m_content += '\n';
        }
        const Object piece = contents.isArray() ? contents.arrayGet(i) : contents.copy();
        if (!piece.isStream()) {
            m_declined = "content that is not a stream";
            return false;
        }
        if (!AppendContent(piece.getStream())) {
            m_declined = "content too large to hold";
            return false;
        }
    }
    Page reading(*this, *page, device);
    const bool read = reading.Run(number, m_content, std::move(breaks));
    // Room kept for the next page, but not that of an unusually large one.
    if (m_content.capacity() > kMaxContentBytes / 4) std::string().swap(m_content);
    if (m_raw.capacity() > kMaxContentBytes / 4) std::string().swap(m_raw);
    return read;
}

}  // namespace pdf2epub
