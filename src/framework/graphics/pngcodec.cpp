/*
 * Decodes PNG and APNG data into RGBA8 pixels and writes RGBA8 pixels as PNG. The input is first
 * split into a layout of pointers per frame, size limits are applied, and memory is then obtained
 * for the decoded frames. A plain picture is decoded straight into that memory, while animation
 * frames are decoded into a scratch region and composed onto a running canvas. The layout owns no
 * input bytes, so the input buffer must stay alive until decoding ends. Readers report failure as
 * -1, whereas the writing functions throw.
 */
#include "framework/graphics/pngcodec.h"

#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <istream>
#include <optional>
#include <ostream>

#include "framework/core/logger.h"
#include "framework/stdext/exception.h"

// The system libpng has no APNG support, so the animation chunks (acTL, fcTL, fdAT) are read
// here: every frame is rebuilt as a plain PNG stream (IHDR with the frame's size, the palette
// chunks, its data as IDAT) and handed to libpng, and the frames are composed here.
//
// libpng reports errors through longjmp. Every function that calls into libpng between
// setjmp and its return holds no object with a destructor, and no C++ exception ever
// unwinds through libpng: callbacks record the failure and use png_error instead.

namespace {

constexpr uint8_t PngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// Packs four letters in file byte order, so the result compares directly with readU32 on the tag
// bytes: "IHDR" becomes 0x49484452. The array size of 5 counts the terminator.
constexpr uint32_t chunkTag(const char (&name)[5])
{
    return static_cast<uint32_t>(static_cast<uint8_t>(name[0])) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(name[1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(name[2])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(name[3]));
}

constexpr uint32_t TagIHDR = chunkTag("IHDR");
constexpr uint32_t TagPLTE = chunkTag("PLTE");
constexpr uint32_t TagTRNS = chunkTag("tRNS");
constexpr uint32_t TagIDAT = chunkTag("IDAT");
constexpr uint32_t TagIEND = chunkTag("IEND");
constexpr uint32_t TagACTL = chunkTag("acTL");
constexpr uint32_t TagFCTL = chunkTag("fcTL");
constexpr uint32_t TagFDAT = chunkTag("fdAT");

// Largest length a PNG chunk may declare; the animation's frame and play counts are held to the
// same bound.
constexpr uint32_t MaxChunkLength = 0x7fffffff;
// Deflate cannot expand one input byte into more than 1032 output bytes.
constexpr uint64_t MaxDeflateRatio = 1032;

// Big-endian, as PNG stores its numbers. The bytes are widened before the shift because a promoted
// int would overflow for a first byte of 0x80 or more. The caller must have checked that four
// bytes are there.
uint32_t readU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           static_cast<uint32_t>(p[3]);
}

uint16_t readU16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

void writeU32(uint8_t* p, uint32_t value)
{
    p[0] = static_cast<uint8_t>(value >> 24);
    p[1] = static_cast<uint8_t>(value >> 16);
    p[2] = static_cast<uint8_t>(value >> 8);
    p[3] = static_cast<uint8_t>(value);
}

// Tests the case bit of the first letter: 'I' in IDAT is 0x49 with bit 0x20 clear, so critical;
// 't' in tRNS is 0x74 with it set, so ancillary.
bool isCritical(uint32_t tag)
{
    return (tag & 0x20000000) == 0;
}

// The checksum covers the tag and body but not the length field, hence the 4 added. With
// bodyLength at most MaxChunkLength the sum cannot wrap.
uint32_t chunkCrc(const uint8_t* tagAndBody, uint32_t bodyLength)
{
    return static_cast<uint32_t>(crc32(0L, tagAndBody, bodyLength + 4));
}

// What becomes of the canvas after a frame was shown. The value comes from the file unchecked, and
// composeAnimation treats an unknown one like DisposeNone.
enum DisposeOp : uint8_t
{
    DisposeNone = 0,
    DisposeBackground = 1,
    DisposePrevious = 2
};
// composeFrame tests for BlendSource alone, so any other value blends over the canvas.
enum BlendOp : uint8_t
{
    BlendSource = 0,
    BlendOver = 1
};

// Placement and timing of one frame. The defaults serve an image without an fcTL, whose size is
// then filled in from the header.
struct FrameControl
{
    uint32_t width{0};
    uint32_t height{0};
    uint32_t x{0};
    uint32_t y{0};
    uint16_t delayNum{0};
    uint16_t delayDen{100};
    uint8_t dispose{DisposeNone};
    uint8_t blend{BlendSource};
};

// A view of one chunk's body inside the caller's input buffer; it owns nothing.
struct ChunkBody
{
    uint32_t tag;
    const uint8_t* data;
    uint32_t length;
    // The chunk stands in the input as it is (length, tag, body and checksum around data), so
    // the frame stream reads it from there; an fdAT body gets a header and checksum of its own.
    bool verbatim{true};
};

struct FrameSource
{
    FrameControl control;
    std::vector<ChunkBody> data; // pieces of the frame's zlib stream, sequence numbers removed
    // Sum of the lengths in data, from which checkDataCoversFrame bounds how many rows the frame
    // can have.
    uint64_t dataBytes{0};
};

struct PngLayout
{
    const uint8_t* header{nullptr}; // IHDR body, 13 bytes
    uint32_t width{0};
    uint32_t height{0};
    std::vector<ChunkBody> palette; // PLTE and tRNS, repeated in every frame stream
    bool animated{false};
    bool firstFrameHidden{false};
    // The count of shown frames. When the first frame is hidden, frames holds one entry more than
    // this.
    uint32_t numFrames{1};
    uint32_t numPlays{0};
    std::vector<FrameSource> frames; // frame 0 is the default image
};

// Expects the 22 bytes that follow the sequence number in an fcTL body; the caller has checked the
// full length of 26.
FrameControl readFrameControl(const uint8_t* body)
{
    FrameControl control;
    control.width = readU32(body);
    control.height = readU32(body + 4);
    control.x = readU32(body + 8);
    control.y = readU32(body + 12);
    control.delayNum = readU16(body + 16);
    control.delayDen = readU16(body + 18);
    control.dispose = body[20];
    control.blend = body[21];
    return control;
}

// fcTL and fdAT chunks share one counter that starts at 0, so a missing, repeated or swapped chunk
// is caught here.
void checkSequence(const uint8_t* body, uint32_t& nextSequence)
{
    if (readU32(body) != nextSequence) throw PngError("out-of-order animation chunk");
    ++nextSequence;
}

// Splits the stream into the chunks each frame needs, checking order and checksums the way
// libpng would for a plain PNG.
PngLayout parseLayout(const uint8_t* data, std::size_t size)
{
    if (size < sizeof(PngSignature) || std::memcmp(data, PngSignature, sizeof(PngSignature)) != 0)
        throw PngError("not a png stream");

    PngLayout layout;
    // Set by an fcTL that stands before the image data. If it is still empty at the first IDAT,
    // the default image is not part of the animation.
    std::optional<FrameControl> defaultControl;
    bool inImageData = false;
    bool afterImageData = false;
    bool sawAnimationControl = false;
    uint32_t nextSequence = 0;
    std::size_t pos = sizeof(PngSignature);
    for (bool ended = false; !ended;) {
        // 12 bytes are the length, tag and checksum around a body. pos never passes size, and
        // comparing what is left rather than adding to pos keeps a huge length from wrapping
        // around.
        if (size - pos < 12) throw PngError("truncated chunk");
        const uint32_t length = readU32(data + pos);
        if (length > MaxChunkLength) throw PngError("invalid chunk length");
        if (size - pos - 12 < length) throw PngError("truncated chunk");
        const uint8_t* tagAndBody = data + pos + 4;
        const uint32_t tag = readU32(tagAndBody);
        const uint8_t* body = tagAndBody + 4;
        const bool crcMatches = chunkCrc(tagAndBody, length) == readU32(body + length);
        // Advanced before the checks below, so a dropped chunk is stepped over as well.
        pos += 12 + static_cast<std::size_t>(length);
        if (!crcMatches) {
            if (isCritical(tag)) throw PngError("chunk checksum mismatch");
            continue; // damaged ancillary chunks are dropped, as libpng does
        }

        // The first undamaged chunk must be the header. Bit depth and colour type are not judged
        // here; libpng does that when it reads the frame stream.
        if (!layout.header) {
            if (tag != TagIHDR || length != 13) throw PngError("missing IHDR");
            layout.header = body;
            layout.width = readU32(body);
            layout.height = readU32(body + 4);
            continue;
        }
        // IDAT chunks must follow one another: the first other chunk ends the run, and an IDAT
        // after that throws. A damaged ancillary chunk was dropped above and does not end it.
        if (inImageData && tag != TagIDAT) {
            inImageData = false;
            afterImageData = true;
        }
        const bool beforeImageData = !inImageData && !afterImageData;

        switch (tag) {
        case TagIHDR:
            throw PngError("duplicate IHDR");
        case TagPLTE:
            if (!beforeImageData) throw PngError("misplaced PLTE");
            layout.palette.push_back({tag, body, length});
            break;
        case TagTRNS:
            if (beforeImageData) layout.palette.push_back({tag, body, length});
            break;
        // An unusable acTL is ignored rather than refused: the file is then read as a plain
        // picture and its fcTL and fdAT chunks are skipped.
        case TagACTL:
            if (beforeImageData && !sawAnimationControl && length == 8) {
                sawAnimationControl = true;
                const uint32_t frames = readU32(body);
                const uint32_t plays = readU32(body + 4);
                if (frames > 0 && frames <= MaxChunkLength && plays <= MaxChunkLength) {
                    layout.animated = true;
                    layout.numFrames = frames;
                    layout.numPlays = plays;
                }
            }
            break;
        case TagFCTL: {
            if (!layout.animated) break;
            if (length != 26) throw PngError("invalid fcTL");
            checkSequence(body, nextSequence);
            const FrameControl control = readFrameControl(body + 4);
            // Before the image data the control belongs to the default image; afterwards it opens
            // a new frame. The first IDAT has already pushed frame 0 by then, so later frames
            // start at index 1.
            if (beforeImageData) {
                // The default image's own frame must cover the canvas.
                if (defaultControl) throw PngError("duplicate fcTL");
                if (control.x != 0 || control.y != 0 || control.width != layout.width ||
                    control.height != layout.height)
                    throw PngError("invalid frame dimensions");
                defaultControl = control;
            } else {
                layout.frames.push_back(FrameSource{control, {}, 0});
            }
            break;
        }
        case TagFDAT:
            if (!layout.animated) break;
            if (length < 4) throw PngError("invalid fdAT");
            checkSequence(body, nextSequence);
            // One frame means no fcTL came since the image data, and fdAT bytes must not be added
            // to the default image.
            if (layout.frames.size() < 2) throw PngError("fdAT without fcTL");
            // The first 4 body bytes are the sequence number. What remains is image data, retagged
            // as IDAT so that libpng will accept it.
            layout.frames.back().data.push_back({TagIDAT, body + 4, length - 4, false});
            layout.frames.back().dataBytes += length - 4;
            break;
        case TagIDAT:
            if (afterImageData) throw PngError("misplaced IDAT");
            if (!inImageData) {
                inImageData = true;
                layout.firstFrameHidden = layout.animated && !defaultControl;
                // Without an fcTL the defaults apply, with a delay of 0. The size is taken from
                // the header in either case.
                FrameControl control = defaultControl.value_or(FrameControl{});
                control.width = layout.width;
                control.height = layout.height;
                layout.frames.push_back(FrameSource{control, {}, 0});
            }
            layout.frames.front().data.push_back({TagIDAT, body, length});
            layout.frames.front().dataBytes += length;
            break;
        case TagIEND:
            // The way out of the loop without an exception. Bytes after IEND are not looked at,
            // and input that stops before it fails as a truncated chunk.
            ended = true;
            break;
        default:
            if (isCritical(tag)) throw PngError("unknown critical chunk");
            break;
        }
    }

    if (layout.frames.empty()) throw PngError("missing image data");
    if (layout.animated) {
        // An acTL of 3 frames with a hidden default image needs 4 entries. Fewer is an error,
        // while surplus frames are cut off by the resize.
        const std::size_t frameCount = std::size_t(layout.numFrames) + (layout.firstFrameHidden ? 1 : 0);
        if (layout.frames.size() < frameCount) throw PngError("missing animation frames");
        layout.frames.resize(frameCount);
    }
    // Runs after the cut, so a surplus frame without data does no harm. It catches an fcTL that no
    // fdAT followed.
    for (const FrameSource& frame : layout.frames)
        if (frame.data.empty()) throw PngError("missing frame data");
    return layout;
}

// One frame as the plain PNG stream libpng reads: the chunks of the input that it needs, read
// where they stand (the image data is never copied), between the few chunks written here.
class FrameStream
{
public:
    FrameStream(const PngLayout& layout, const FrameSource& frame)
    {
        // Every written chunk is 12 bytes around its body; reserved once, so pieces may point in.
        std::size_t written = sizeof(PngSignature) + 12 + 13 + 12;
        for (const ChunkBody& chunk : frame.data)
            if (!chunk.verbatim) written += 12;
        // Signature, IHDR and IEND take 8 + 25 + 12 = 45 bytes, and each fdAT piece adds 12, so
        // two of them make 69. Anything newly written to the stream must be counted here, because
        // a reallocation would leave the earlier pieces dangling.
        m_written.reserve(written);

        addWritten(PngSignature, sizeof(PngSignature));
        uint8_t header[13];
        // Just the size is replaced. Bit depth, colour type and interlacing stay those of the
        // file, as they apply to all its frames.
        std::memcpy(header, layout.header, sizeof(header));
        writeU32(header, frame.control.width);
        writeU32(header + 4, frame.control.height);
        // The header is a local array, so its body has to be copied.
        writeChunk(TagIHDR, header, sizeof(header), true);
        for (const ChunkBody& chunk : layout.palette) addChunk(chunk);
        for (const ChunkBody& chunk : frame.data) addChunk(chunk);
        writeChunk(TagIEND, nullptr, 0);
    }

    // False when fewer than length bytes are left.
    bool read(uint8_t* out, std::size_t length)
    {
        // A request may span several pieces: 10 bytes with 4 left in the current one take those 4
        // and then 6 from the next. On failure the bytes copied so far stay in out and the
        // position stays advanced.
        while (length > 0) {
            if (m_piece == m_pieces.size()) return false;
            const Piece& piece = m_pieces[m_piece];
            const std::size_t taken = std::min(length, piece.size - m_offset);
            std::memcpy(out, piece.data + m_offset, taken);
            out += taken;
            length -= taken;
            m_offset += taken;
            if (m_offset == piece.size) {
                ++m_piece;
                m_offset = 0;
            }
        }
        return true;
    }

private:
    struct Piece
    {
        const uint8_t* data;
        std::size_t size;
    };

    void addChunk(const ChunkBody& chunk)
    {
        // data points at the body, so 8 bytes back is the chunk's length field; the 12 extra bytes
        // cover length, tag and checksum.
        if (chunk.verbatim)
            m_pieces.push_back({chunk.data - 8, std::size_t(chunk.length) + 12});
        else
            writeChunk(chunk.tag, chunk.data, chunk.length);
    }

    // Length and tag, the body where it stands (or copied, when it lives no longer than this
    // call), then the checksum over tag and body.
    void writeChunk(uint32_t tag, const uint8_t* body, uint32_t length, bool copyBody = false)
    {
        uint8_t word[8];
        writeU32(word, length);
        writeU32(word + 4, tag);
        addWritten(word, 8);
        // The checksum starts with the tag and is then continued over the body, which gives the
        // same value as one pass over both although they lie apart in memory.
        uint32_t crc = static_cast<uint32_t>(crc32(0L, word + 4, 4));
        if (length > 0) {
            if (copyBody)
                addWritten(body, length);
            else
                m_pieces.push_back({body, length});
            crc = static_cast<uint32_t>(crc32(crc, body, length));
        }
        writeU32(word, crc);
        addWritten(word, 4);
    }

    // Relies on the capacity reserved in the constructor, since the piece stores an address inside
    // m_written.
    void addWritten(const uint8_t* bytes, std::size_t size)
    {
        const std::size_t at = m_written.size();
        m_written.insert(m_written.end(), bytes, bytes + size);
        m_pieces.push_back({m_written.data() + at, size});
    }

    // The pieces point into this buffer, so it must not grow past its reserve or be replaced while
    // the stream is in use.
    std::vector<uint8_t> m_written;
    std::vector<Piece> m_pieces;
    std::size_t m_piece{0};
    std::size_t m_offset{0};
};

// Refuses a frame whose compressed data cannot hold its rows, before anything is allocated
// for it: a forged header must not make us reserve memory the data could never fill.
void checkDataCoversFrame(const PngLayout& layout, const FrameSource& frame)
{
    // Offsets 8 and 9 of the header body hold the bit depth and colour type.
    const uint8_t bitDepth = layout.header[8];
    const uint8_t colorType = layout.header[9];
    const uint64_t samples = colorType == 2 ? 3 : colorType == 4 ? 2 : colorType == 6 ? 4 : 1;
    // One filter byte plus the packed samples rounded up to whole bytes: 100 RGB pixels of 8 bits
    // need 1 + 300 = 301.
    const uint64_t rowBytes = 1 + (uint64_t(frame.control.width) * samples * bitDepth + 7) / 8;
    // Ten compressed bytes allow 10 * 1032 + 1024 = 11344 bytes, at most 37 rows of 301. The added
    // 1024 is slack for tiny images. Dividing below avoids a product of height and row size that
    // could overflow; rowBytes is at least 1.
    const uint64_t producible = frame.dataBytes * MaxDeflateRatio + 1024;
    if (frame.control.height > producible / rowBytes) throw PngError("not enough image data");
}

// The state the libpng callbacks share with their caller: input is set for reading, output for
// writing. The message is a fixed array, so recording an error allocates nothing and leaves
// nothing to destroy when the jump is taken.
struct PngSession
{
    png_structp png{nullptr};
    png_infop info{nullptr};
    FrameStream* input{nullptr};
    std::ostream* output{nullptr};
    char message[256]{};
};

// Must not return to libpng. The text is copied first because the jump abandons the stack frames
// it may live in; control resumes at the setjmp in readRows or writeRows, and their callers throw
// the stored message.
void onPngError(png_structp png, png_const_charp message)
{
    auto* session = static_cast<PngSession*>(png_get_error_ptr(png));
    std::snprintf(session->message, sizeof(session->message), "%s", message && *message ? message : "libpng error");
    png_longjmp(png, 1);
}

// Without a handler libpng would print its warnings to stderr.
void onPngWarning(png_structp, png_const_charp) {}

void onPngRead(png_structp png, png_bytep out, std::size_t length)
{
    auto* session = static_cast<PngSession*>(png_get_io_ptr(png));
    // A length whose top bit is set turns negative in the cast and is refused before the stream is
    // touched.
    if (static_cast<int64_t>(length) < 0) png_error(png, "png reader overflow");
    if (!session || !session->input || !session->input->read(out, length)) png_error(png, "png reader failure");
}

// Exceptions from the stream are caught and turned into a flag. png_error is called after the
// catch block has ended, since jumping out of a handler would skip the cleanup of the caught
// exception.
void onPngWrite(png_structp png, png_bytep data, std::size_t length)
{
    auto* session = static_cast<PngSession*>(png_get_io_ptr(png));
    bool failed = !session || !session->output;
    if (!failed) {
        try {
            session->output->write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(length));
        } catch (...) {
            failed = true;
        }
        // Streams that do not throw report trouble through their state instead.
        failed = failed || session->output->fail();
    }
    if (failed) png_error(png, "png writer failure");
}

void onPngFlush(png_structp png)
{
    auto* session = static_cast<PngSession*>(png_get_io_ptr(png));
    // Having nothing to flush is not an error, unlike a write without an output.
    if (!session || !session->output) return;
    bool failed = false;
    try {
        session->output->flush();
    } catch (...) {
        failed = true;
    }
    if (failed) png_error(png, "png writer failure");
}

// Sets up libpng so that all colour types come out as 8-bit RGBA, then reads the rows. It must run
// under the setjmp in readRows, because an error leaves it by a jump; for that reason it holds
// plain values and pointers alone.
void readRowsUnguarded(PngSession& session, uint8_t* pixels, uint32_t width, uint32_t height)
{
    png_structp png = session.png;
    png_infop info = session.info;
    png_read_info(png, info);
    const png_byte colorType = png_get_color_type(png, info);
    const png_byte bitDepth = png_get_bit_depth(png, info);
    if (bitDepth == 16) png_set_strip_16(png);
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    else if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    // tRNS transparency becomes an alpha channel. An image with neither that nor alpha of its own
    // gets a filler of 0xFF, so an RGB pixel 10, 20, 30 becomes 10, 20, 30, 255, fully opaque.
    const bool hasTrns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (hasTrns) png_set_tRNS_to_alpha(png);
    if (!(colorType & PNG_COLOR_MASK_ALPHA) && !hasTrns) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    // Gives 7 passes for an interlaced image and 1 otherwise. It has to precede the update call,
    // which fixes the transformations and makes the channel count and row size below describe the
    // converted output.
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);

    if (png_get_channels(png, info) != 4) png_error(png, "unexpected channel count");
    const std::size_t rowBytes = std::size_t(width) * 4;
    // The buffer was sized from the caller's width and height, so a different size or row length
    // must stop here, before a row is written.
    if (png_get_image_width(png, info) != width || png_get_image_height(png, info) != height ||
        png_get_rowbytes(png, info) != rowBytes)
        png_error(png, "invalid frame dimensions");
    // Interlaced passes fill in the same rows step by step, so the buffer has to keep its content
    // from one pass to the next.
    for (int pass = 0; pass < passes; ++pass)
        for (uint32_t y = 0; y < height; ++y) png_read_row(png, pixels + y * rowBytes, nullptr);
    // Reads on to IEND, so an error after the last row fails the frame too.
    png_read_end(png, nullptr);
}

// The jump target for decoding. Keeping setjmp in a small function of its own means decodeFrame's
// stream object lies outside the jumped-over frames and is destroyed normally.
bool readRows(PngSession& session, uint8_t* pixels, uint32_t width, uint32_t height)
{
    if (setjmp(png_jmpbuf(session.png))) return false;
    readRowsUnguarded(session, pixels, width, height);
    return true;
}

// Decodes one frame into width * height RGBA8 pixels.
void decodeFrame(const PngLayout& layout, const FrameSource& frame, uint8_t* pixels, uint32_t width, uint32_t height)
{
    // Must outlive the rows being read, as the session points to it. Its header carries the
    // frame's own size, so width and height have to be those of the frame.
    FrameStream stream(layout, frame);
    PngSession session;
    session.input = &stream;
    session.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &session, onPngError, onPngWarning);
    if (!session.png) throw PngError("failed to create png reader");
    session.info = png_create_info_struct(session.png);
    if (!session.info) {
        // libpng's structures have no owning object here, so they are released by hand before each
        // throw.
        png_destroy_read_struct(&session.png, nullptr, nullptr);
        throw PngError("failed to create png info");
    }
    png_set_read_fn(session.png, &session, onPngRead);
    // Every checksum was checked by parseLayout or written by the frame stream: not twice.
    png_set_crc_action(session.png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
    // The result is kept until the structures are destroyed, so success and failure share one
    // cleanup. The message remains readable because the session is a local of this function.
    const bool ok = readRows(session, pixels, width, height);
    png_destroy_read_struct(&session.png, &session.info, nullptr);
    if (!ok) throw PngError(session.message);
}

// Draws a decoded frame at its offset. There is no clipping: the caller must have checked that the
// rectangle lies inside the canvas.
void composeFrame(uint8_t* canvas, uint32_t canvasWidth, const uint8_t* frame, const FrameControl& control)
{
    const std::size_t rowBytes = std::size_t(control.width) * 4;
    for (uint32_t row = 0; row < control.height; ++row) {
        // On a canvas 100 pixels wide, the first row of a frame at x 5, y 2 starts at byte (2 *
        // 100 + 5) * 4 = 820.
        uint8_t* dst = canvas + (std::size_t(control.y + row) * canvasWidth + control.x) * 4;
        const uint8_t* src = frame + row * rowBytes;
        // Replaces the pixels including their alpha, so transparent source pixels erase what was
        // there.
        if (control.blend == BlendSource) {
            std::memcpy(dst, src, rowBytes);
            continue;
        }
        for (uint32_t column = 0; column < control.width; ++column, src += 4, dst += 4) {
            // Fully transparent and fully opaque pixels need no arithmetic: the first leave the
            // canvas alone, the second overwrite it.
            const unsigned alpha = src[3];
            if (alpha == 0) continue;
            if (alpha == 255) {
                std::memcpy(dst, src, 4);
                continue;
            }
            // Weighted by source alpha with integer rounding down: 200 at alpha 128 over 100 gives
            // (25600 + 12700) / 255 = 150.
            for (int channel = 0; channel < 3; ++channel)
                dst[channel] = static_cast<uint8_t>((src[channel] * alpha + dst[channel] * (255 - alpha)) / 255);
            // A canvas alpha of 100 under a source alpha of 128 gives 100 * 127 / 255 + 128 = 49 +
            // 128 = 177.
            dst[3] = static_cast<uint8_t>(std::min(dst[3] * (255 - alpha) / 255 + alpha, 255u));
        }
    }
}

// Sets the frame's rectangle to transparent black and leaves the rest of the canvas. It needs the
// same bounds check as composeFrame.
void clearRegion(uint8_t* canvas, uint32_t canvasWidth, const FrameControl& control)
{
    for (uint32_t row = 0; row < control.height; ++row)
        std::memset(canvas + (std::size_t(control.y + row) * canvasWidth + control.x) * 4, 0,
                    std::size_t(control.width) * 4);
}

// Converts the fraction of a second to milliseconds: 1/30 gives 33. A denominator of 0 counts as
// 100, so 5/0 gives 50, and 100/1 is capped from 100000 to 65535. The largest product, 65535 *
// 1000, fits in 32 bits.
uint16_t frameDelay(const FrameControl& control)
{
    if (control.delayNum == 0) return 0;
    const uint32_t denominator = control.delayDen == 0 ? 100 : control.delayDen;
    return static_cast<uint16_t>(std::min<uint32_t>(uint32_t(control.delayNum) * 1000 / denominator, 65535));
}

// Decodes every frame onto the canvas in turn; frame i of store is the canvas after frame i.
void composeAnimation(const PngLayout& layout, uint8_t* store, std::vector<uint16_t>& delays)
{
    const std::size_t frameBytes = std::size_t(layout.width) * layout.height * 4;
    // The state the next frame is drawn on, fully transparent at first. It is kept apart from the
    // stored frames because disposal changes it after a frame was stored.
    std::vector<uint8_t> canvas(frameBytes);
    std::vector<uint8_t> region;
    // Counted apart from i, since a hidden default image takes a place in store but has no delay.
    std::size_t delaysWritten = 0;
    bool firstShown = true;
    for (std::size_t i = 0; i < layout.frames.size(); ++i) {
        const FrameSource& frame = layout.frames[i];
        FrameControl control = frame.control;
        // The sums are made in 64 bits so that a large offset cannot wrap around and pass.
        // composeFrame and clearRegion rely on this check.
        if (control.width == 0 || control.height == 0 || uint64_t(control.x) + control.width > layout.width ||
            uint64_t(control.y) + control.height > layout.height)
            throw PngError("invalid frame dimensions");
        const bool shown = !(i == 0 && layout.firstFrameHidden);
        // The first shown frame has nothing beneath it to blend with or go back to, so it replaces
        // its area, and restoring the previous state becomes clearing.
        if (shown && firstShown) {
            control.blend = BlendSource;
            if (control.dispose == DisposePrevious) control.dispose = DisposeBackground;
        }
        // Comes before region is sized, so the frame's claimed dimensions cost no memory until its
        // data could fill them.
        checkDataCoversFrame(layout, frame);

        region.assign(std::size_t(control.width) * control.height * 4, 0);
        decodeFrame(layout, frame, region.data(), control.width, control.height);
        uint8_t* composed = store + i * frameBytes;
        // The frame is drawn on a copy, so canvas still holds the state from before it while the
        // disposal is chosen.
        std::memcpy(composed, canvas.data(), frameBytes);
        composeFrame(composed, layout.width, region.data(), control);

        if (!shown) continue; // a hidden default image is not part of the animation: the canvas stays clear
        if (delaysWritten < delays.size()) delays[delaysWritten++] = frameDelay(control);
        firstShown = false;
        switch (control.dispose) {
        case DisposeBackground:
            std::memcpy(canvas.data(), composed, frameBytes);
            clearRegion(canvas.data(), layout.width, control);
            break;
        case DisposePrevious:
            // Nothing to undo, because the canvas never received this frame.
            break;
        // DisposeNone and unknown values: the composed picture becomes the base of the next frame.
        default:
            std::memcpy(canvas.data(), composed, frameBytes);
            break;
        }
    }
}

// Checks run from cheap to costly: the chunk layout, the pixel limits, the amount of data, and
// then the allocation. Failures throw, and out is not filled until all frames are decoded.
void decodePng(const uint8_t* data, std::size_t size, PngImageData& out, const PngFrameStore* frameStore)
{
    if (!data || size == 0) throw PngError("empty stream");
    PngLayout layout = parseLayout(data, size);
    if (layout.width == 0 || layout.height == 0) throw PngError("invalid image dimensions");
    // Two 32-bit sizes multiplied in 64 bits cannot overflow.
    const uint64_t canvasPixels = uint64_t(layout.width) * layout.height;
    if (canvasPixels > MaxPngPixels) {
        g_logger.error("PNG image of {}x{} pixels is above the limit of {} pixels; it is not decoded", layout.width,
                       layout.height, MaxPngPixels);
        throw PngError("image too large");
    }

    // Divides the limit rather than multiplying the pixels by the frame count. parseLayout
    // guarantees at least one frame, so the divisor is not zero.
    if (layout.animated && canvasPixels > MaxPngAnimationPixels / layout.frames.size()) {
        g_logger.warning("APNG animation too large ({}x{}, {} frames); only the first frame is shown.", layout.width,
                         layout.height, layout.frames.size());
        // All animation fields are reset together. Frame 0 remains as a plain picture, even if it
        // was the hidden default image, and therefore must no longer count as hidden.
        layout.animated = false;
        layout.firstFrameHidden = false;
        layout.numFrames = 1;
        layout.numPlays = 0;
        layout.frames.resize(1);
    }

    const std::size_t frameBytes = std::size_t(canvasPixels) * 4;
    const std::size_t frameCount = layout.frames.size();
    // Protects the size product where size_t is narrow. frameBytes is not zero, as both dimensions
    // were checked above.
    if (frameCount > SIZE_MAX / frameBytes) throw PngError("image too large");
    checkDataCoversFrame(layout, layout.frames.front());

    // Every byte of the store is written below: a composed frame whole, a plain picture row by row.
    std::vector<uint8_t> ownStore;
    uint8_t* store = nullptr;
    // The callback supplies the memory for all frames in one block of width * height * 4 *
    // frameCount bytes. It is called before decoding, so a later failure can leave that block
    // partly written.
    if (frameStore) {
        store = (*frameStore)(layout.width, layout.height, static_cast<uint32_t>(frameCount));
        if (!store) throw PngError("no frame store");
    } else {
        ownStore.resize(frameBytes * frameCount);
        store = ownStore.data();
    }
    std::vector<uint16_t> delays;
    if (layout.animated) {
        // One entry per shown frame; a hidden default image is not counted.
        delays.assign(layout.numFrames, 0);
        composeAnimation(layout, store, delays);
    } else {
        // A plain picture covers the whole canvas: it is decoded straight into place.
        decodeFrame(layout, layout.frames.front(), store, layout.width, layout.height);
    }

    // Empty when the caller supplied the store, since the pixels are already there.
    out.pixels = std::move(ownStore);
    out.width = layout.width;
    out.height = layout.height;
    // With a hidden default image and 3 animation frames, frameCount is 4, numFrames 3 and
    // firstFrame 1: the hidden picture stays at index 0 of the store.
    out.firstFrame = layout.firstFrameHidden ? 1 : 0;
    out.frameCount = static_cast<uint32_t>(frameCount);
    out.channels = 4;
    out.colorType = PNG_COLOR_TYPE_RGBA;
    out.numFrames = layout.numFrames;
    out.numPlays = layout.animated ? layout.numPlays : 0;
    out.delays = std::move(delays);
}

// The jump target for writing. rows belongs to writePng, so its vector is not in a frame that the
// jump skips.
bool writeRows(png_structp png, png_infop info, uint32_t width, uint32_t height, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

// Turns any exception, running out of memory included, into -1, and leaves out cleared on failure.
int tryDecodePng(const uint8_t* data, std::size_t size, PngImageData& out, const PngFrameStore* store)
{
    out.clear();
    try {
        decodePng(data, size, out, store);
        return 0;
    } catch (...) {
        // Damaged or foreign data is an expected outcome here: the caller tries the next decoder.
        out.clear();
        return -1;
    }
}

} // namespace

int readPng(const uint8_t* data, std::size_t size, PngImageData& out)
{
    return tryDecodePng(data, size, out, nullptr);
}

int readPng(const uint8_t* data, std::size_t size, PngImageData& out, const PngFrameStore& store)
{
    return tryDecodePng(data, size, out, &store);
}

// Decodes the whole stream from its start, wherever the read position stood, so the stream must be
// seekable. The position is not restored.
int readPng(std::istream& in, PngImageData& out)
{
    out.clear();
    try {
        // A stream that an earlier reader ran to its end or into an error would refuse the seek
        // without this.
        in.clear();
        in.seekg(0, std::ios::end);
        const std::streamoff length = in.tellg();
        // Covers an empty stream and a failed tellg, which returns -1.
        if (length <= 0) return -1;
        in.seekg(0, std::ios::beg);
        if (!in) return -1;
        std::vector<uint8_t> bytes(static_cast<std::size_t>(length));
        in.read(reinterpret_cast<char*>(bytes.data()), length);
        if (in.gcount() != length) return -1;
        return readPng(bytes.data(), bytes.size(), out);
    } catch (...) {
        out.clear();
        return -1;
    }
}

// Expects tightly packed rows, top row first, of width * 4 bytes each. On failure the stream may
// already hold part of the file.
void writePng(std::ostream& out, uint32_t width, uint32_t height, const uint8_t* rgba)
{
    if (width == 0 || height == 0 || !rgba) throw PngError("invalid image");
    std::vector<png_bytep> rows(height);
    // libpng's row type is not const, but writing does not change the pixels.
    for (uint32_t y = 0; y < height; ++y) rows[y] = const_cast<png_bytep>(rgba + std::size_t(y) * width * 4);

    PngSession session;
    session.output = &out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &session, onPngError, onPngWarning);
    if (!png) throw PngError("failed to create png writer");
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        throw PngError("failed to create png info");
    }
    png_set_write_fn(png, &session, onPngWrite, onPngFlush);
    // As in decoding, the structures are destroyed before the stored message is thrown.
    const bool ok = writeRows(png, info, width, height, rows.data());
    png_destroy_write_struct(&png, &info);
    if (!ok) throw PngError(session.message);
}

void savePngToStream(std::ostream& out, uint32_t width, uint32_t height, const uint8_t* rgba)
{
    try {
        writePng(out, width, height, rgba);
    } catch (const std::exception& e) {
        // Callers get a stdext::exception that adds what was being attempted to the original
        // reason.
        throw stdext::exception("failed to save PNG: {}", e.what());
    }
}
