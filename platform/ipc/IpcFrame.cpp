/*
 * Translates between TIpcFrame and its bytes on the wire, and cuts an incoming byte stream into
 * frames. A frame is a four-byte length, a kind byte and the fields of that kind, with numbers in
 * little-endian order. EncodeIpcFrame writes that layout and DecodeIpcBody reads it back through
 * TBodyReader, so a change to one needs the same change in the other. TIpcFrameReader::Next waits
 * for a whole frame in its buffer before it decodes, and malformed input ends in EIpcBadFrame.
 */
#include "platform/ipc/IpcFrame.h"

#include "platform/base/Utf.h"

#include <cstring>

namespace orvex {

namespace {

// The tag byte before each value on the wire; both ends must agree on these numbers.
enum TValueType : std::uint8_t { vtInt = 1, vtBool = 2, vtText = 3 };

// Lowest byte first whatever the machine's own order: 258 becomes the bytes 2, 1, 0, 0.
void PutU32(std::string& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(char((v >> (8 * i)) & 0xFF));
}

// The length counts bytes, not characters, and no terminator follows, so a text may contain NUL.
void PutText(std::string& out, const std::string& s)
{
    PutU32(out, std::uint32_t(s.size()));
    out += s;
}

// A cursor over one frame body. Reads check with Need before they touch bytes or advance, so FPos
// never passes the end and the subtraction in Need cannot wrap. The body is only viewed and must
// outlive the reader.
class TBodyReader {
public:
    explicit TBodyReader(std::string_view body) : FBody(body) {}
    std::uint8_t U8()
    {
        Need(1);
        return std::uint8_t(FBody[FPos++]);
    }
    std::uint32_t U32()
    {
        Need(4);
        std::uint32_t v = 0;
        // The cast to uint8_t comes first because a plain char may be signed, and a byte such as
        // 0xFF would otherwise spread ones over the upper bits.
        for (int i = 0; i < 4; ++i)
            v |= std::uint32_t(std::uint8_t(FBody[FPos + i])) << (8 * i);
        FPos += 4;
        return v;
    }
    std::string Text()
    {
        const std::uint32_t n = U32();
        // Checked before the copy, so a false length raises an error instead of yielding a
        // shortened text.
        Need(n);
        std::string s(FBody.substr(FPos, n));
        FPos += n;
        std::size_t i = 0;
        char32_t cp;
        while (i < s.size())
            if (!DecodeUtf8(s, i, cp))
                throw EIpcBadFrame("A text in the frame is not valid UTF-8");
        return s;
    }
    TIpcValues Values()
    {
        // The check below also bounds the reserve: with 6 bytes left at most 3 values pass, so a
        // tiny frame cannot ask for a huge allocation.
        const std::uint32_t count = U32();
        // Every value takes at least two bytes: a count beyond the body is a lie.
        if (count > (FBody.size() - FPos) / 2)
            throw EIpcBadFrame(fmt::format("The frame announces {} values it cannot hold", count));
        TIpcValues values;
        values.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            switch (U8()) {
            case vtInt:
                values.emplace_back(std::int32_t(U32()));
                break;
            case vtBool: {
                const std::uint8_t b = U8();
                if (b > 1)
                    throw EIpcBadFrame("A Boolean in the frame is neither 0 nor 1");
                values.emplace_back(b == 1);
                break;
            }
            case vtText:
                values.emplace_back(Text());
                break;
            default:
                throw EIpcBadFrame("The frame holds a value of an unknown type");
            }
        }
        return values;
    }
    void End() const
    {
        if (FPos != FBody.size())
            throw EIpcBadFrame("The frame has bytes after its last field");
    }

private:
    void Need(std::size_t n) const
    {
        if (FBody.size() - FPos < n)
            throw EIpcBadFrame("The frame ends inside a field");
    }
    std::string_view FBody;
    std::size_t FPos = 0;
};

} // namespace

// Returns the length prefix and body ready to send. An event with one Boolean has a body of 1 + 4
// + 4 + 2 = 11 bytes: kind, member, count, then tag and value. The prefix says 11 and the string
// holds 15 bytes.
std::string EncodeIpcFrame(const TIpcFrame& frame)
{
    // Holds the place of the length, which is filled in at the end once the body's size is known.
    std::string out(4, '\0');
    out.push_back(char(frame.Kind));
    switch (frame.Kind) {
    case TIpcFrameKind::Call:
        PutU32(out, frame.CallId);
        PutU32(out, frame.Member);
        break;
    case TIpcFrameKind::Reply:
        PutU32(out, frame.CallId);
        PutU32(out, std::uint32_t(frame.Status));
        PutText(out, frame.Text);
        break;
    case TIpcFrameKind::Event:
        PutU32(out, frame.Member);
        break;
    case TIpcFrameKind::Welcome:
        break;
    case TIpcFrameKind::Refused:
        PutText(out, frame.Text);
        break;
    }
    if (frame.Kind != TIpcFrameKind::Refused && frame.Kind != TIpcFrameKind::Welcome) {
        PutU32(out, std::uint32_t(frame.Values.size()));
        for (const auto& v : frame.Values) {
            if (auto i = std::get_if<std::int32_t>(&v)) {
                out.push_back(char(vtInt));
                PutU32(out, std::uint32_t(*i));
            } else if (auto b = std::get_if<bool>(&v)) {
                out.push_back(char(vtBool));
                out.push_back(*b ? 1 : 0);
            } else {
                out.push_back(char(vtText));
                PutText(out, std::get<std::string>(v));
            }
        }
    }
    const std::uint32_t len = std::uint32_t(out.size() - 4);
    for (int i = 0; i < 4; ++i)
        out[i] = char((len >> (8 * i)) & 0xFF);
    return out;
}

// Takes the body without its length prefix. The fields must be read in the order EncodeIpcFrame
// writes them, for nothing in the body names them.
TIpcFrame DecodeIpcBody(std::string_view body)
{
    TBodyReader r(body);
    TIpcFrame f;
    const std::uint8_t kind = r.U8();
    switch (kind) {
    case std::uint8_t(TIpcFrameKind::Call):
        f.CallId = r.U32();
        f.Member = r.U32();
        f.Values = r.Values();
        break;
    case std::uint8_t(TIpcFrameKind::Reply):
        f.CallId = r.U32();
        f.Status = std::int32_t(r.U32());
        f.Text = r.Text();
        f.Values = r.Values();
        break;
    case std::uint8_t(TIpcFrameKind::Event):
        f.Member = r.U32();
        f.Values = r.Values();
        break;
    case std::uint8_t(TIpcFrameKind::Welcome):
        break;
    case std::uint8_t(TIpcFrameKind::Refused):
        f.Text = r.Text();
        break;
    default:
        throw EIpcBadFrame(fmt::format("Unknown frame kind {}", kind));
    }
    // Leftover bytes mean that the two ends disagree about the layout, so the frame is rejected
    // rather than partly believed.
    r.End();
    f.Kind = TIpcFrameKind(kind);
    return f;
}

// Gives the next whole frame, or nullopt when more bytes are needed; in that case nothing is
// consumed and the same bytes are looked at again after the next Append.
std::optional<TIpcFrame> TIpcFrameReader::Next()
{
    if (FBuffer.size() - FPos < 4)
        return std::nullopt;
    std::uint32_t len = 0;
    for (int i = 0; i < 4; ++i)
        len |= std::uint32_t(std::uint8_t(FBuffer[FPos + i])) << (8 * i);
    // Tested before waiting for the body, so an oversized length fails at once instead of letting
    // the buffer grow towards it.
    if (len > FMaxFrame)
        throw EIpcBadFrame(fmt::format("A frame of {} bytes is over the limit of {} bytes", len, FMaxFrame));
    // Even the shortest body holds its kind byte.
    if (len == 0)
        throw EIpcBadFrame("An empty frame");
    if (FBuffer.size() - FPos - 4 < len)
        return std::nullopt;
    // FPos moves only after decoding succeeds, so a bad frame stays at the front. The decoded
    // texts are copies, which lets the buffer be compacted below.
    TIpcFrame f = DecodeIpcBody(std::string_view(FBuffer).substr(FPos + 4, len));
    FPos += 4 + std::size_t(len);
    // Compact once the consumed part dominates, so a long connection keeps a small buffer; the
    // room a large frame needed goes back once it is taken.
    if (FPos == FBuffer.size()) {
        if (FBuffer.capacity() > 65536)
            std::string().swap(FBuffer);
        else
            FBuffer.clear();
        FPos = 0;
    } else if (FPos > 65536 && FPos * 2 > FBuffer.size()) {
        // With FPos at 70000 of 100000 bytes, the 30000 unread ones move to the front. Waiting
        // until over half is consumed keeps these moves rare.
        FBuffer.erase(0, FPos);
        FBuffer.shrink_to_fit();
        FPos = 0;
    }
    return f;
}

// Gives an integer in decimal, a Boolean as a word and a text unchanged, so the result does not
// tell the text "1" from the number 1.
std::string IpcValueText(const TIpcValue& value)
{
    if (auto i = std::get_if<std::int32_t>(&value))
        return std::to_string(*i);
    if (auto b = std::get_if<bool>(&value))
        return *b ? "true" : "false";
    return std::get<std::string>(value);
}

} // namespace orvex
