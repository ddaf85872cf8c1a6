/*
 * Finds the sheet that holds a sprite id, decodes the sheet's LZMA-packed BMP on first use and
 * cuts single sprites out of it. A request goes from getSpriteImage through getSheetBySpriteId and
 * loadSpriteSheet to decodeSheet, which publishes the pixels as top-down RGBA for later requests
 * to reuse. Threads may ask for the same sheet at once: its loadingState lets one of them decode
 * while the others return without waiting. Decoding errors travel as exceptions up to
 * loadSpriteSheet, which logs them and makes the sheet loadable again.
 */
#include "client/appearance/spriteappearances.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include <lzma.h>

#include "framework/core/logger.h"
#include "framework/core/resources/resourcemanager.h"
#include "framework/graphics/image.h"
#include "framework/stdext/endian.h"
#include "framework/stdext/exception.h"

SpriteAppearances g_spriteAppearances;

namespace {

// A 384 x 384 BMP at 32 bits with the common 122-byte header.
constexpr std::size_t DecodedBmpSize = 589946;
constexpr int Side = SpriteSheet::SheetSize;

// Sprite width and height of each layout, in layout order.
constexpr struct
{
    int width, height;
} Layouts[SpriteSheet::LayoutCount] = {
    {32, 32},   {32, 64},   {64, 32},   {64, 64},   {32, 96},   {32, 128},  {32, 192},  {32, 384},  {64, 96},
    {64, 128},  {64, 192},  {64, 384},  {96, 32},   {96, 64},   {96, 96},   {96, 128},  {96, 192},  {96, 384},
    {128, 32},  {128, 64},  {128, 96},  {128, 128}, {128, 192}, {128, 384}, {192, 32},  {192, 64},  {192, 96},
    {192, 128}, {192, 192}, {192, 384}, {384, 32},  {384, 64},  {384, 96},  {384, 128}, {384, 192}, {384, 384},
};

// Bytes of a sheet file, read front to back; running off the end is a read failure.
class SheetReader
{
public:
    explicit SheetReader(const std::string& data) : m_data(data) {}

    uint8_t getU8()
    {
        need(1);
        return static_cast<uint8_t>(m_data[m_pos++]);
    }
    uint32_t getU32()
    {
        need(4);
        const uint32_t value = stdext::readLE<uint32_t>(reinterpret_cast<const uint8_t*>(m_data.data() + m_pos));
        m_pos += 4;
        return value;
    }
    void skip(std::size_t count)
    {
        need(count);
        m_pos += count;
    }
    const uint8_t* rest() const { return reinterpret_cast<const uint8_t*>(m_data.data() + m_pos); }
    std::size_t left() const { return m_data.size() - m_pos; }

private:
    void need(std::size_t count) const
    {
        // Compares with what is left instead of adding count to m_pos, so a huge count cannot
        // overflow. As m_pos moves only after this check, left() never drops below zero.
        if (left() < count) throw stdext::exception("read failed");
    }

    // Held by reference: the string must outlive the reader.
    const std::string& m_data;
    std::size_t m_pos = 0;
};

// Decodes the raw LZMA1 stream into the calling thread's own buffer; returns the decoded size.
std::size_t decompress(const uint8_t* input, std::size_t inputSize, const lzma_options_lzma& options,
                       std::vector<uint8_t>& output)
{
    // The filter's options field is a pointer to non-const, hence the cast. The LZMA_VLI_UNKNOWN
    // entry ends the list.
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1, const_cast<lzma_options_lzma*>(&options)},
                                   {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream stream = LZMA_STREAM_INIT;
    const lzma_ret init = lzma_raw_decoder(&stream, filters);
    if (init != LZMA_OK) throw stdext::exception("failed to initialize lzma raw decoder result: {}", int(init));

    stream.next_in = input;
    stream.avail_in = inputSize;
    stream.next_out = output.data();
    // The vector's size is the limit, so the caller must size it beforehand; nothing here grows
    // it.
    stream.avail_out = output.size();
    const lzma_ret result = lzma_code(&stream, LZMA_FINISH);
    const std::size_t decoded = output.size() - stream.avail_out;
    // Freed before the result is judged, so the decoder's memory is released on the throwing path
    // too.
    lzma_end(&stream);
    // Only a finished stream is accepted; running out of input or of output room gives another
    // code and fails the load.
    if (result != LZMA_STREAM_END) throw stdext::exception("LZMA decompression failed");
    return decoded;
}

} // namespace

Size SpriteSheet::getSpriteSize(int spriteType)
{
    // An unknown layout reads as layout 0, 32 x 32.
    if (spriteType < 0 || spriteType >= LayoutCount) spriteType = 0;
    return {Layouts[spriteType].width, Layouts[spriteType].height};
}

int SpriteSheet::getSpritesPerSheet() const
{
    const Size size = getSpriteSize();
    // Each layout's sides divide 384 evenly, so no strip is left over: 32 x 32 gives 12 * 12 = 144
    // sprites, 64 x 128 gives 3 * 6 = 18.
    return (Side / size.height()) * (Side / size.width());
}

void SpriteSheet::setPixels(std::unique_ptr<uint8_t[]> pixels)
{
    m_pixelData = std::move(pixels);
    // The release store comes last, so a thread that loads the pointer with acquire order sees
    // finished pixels. A second call would free the array behind pointers handed out earlier.
    m_pixels.store(m_pixelData.get(), std::memory_order_release);
}

void SpriteAppearances::unload()
{
    m_spritesCount = 0;
    m_sheets.clear();
}

SpriteSheetPtr SpriteAppearances::getSheetBySpriteId(int id) const
{
    // Both ends of a range are inclusive, and the first matching sheet in list order wins.
    for (const auto& sheet : m_sheets)
        if (sheet->firstId <= id && id <= sheet->lastId) return sheet;
    return nullptr;
}

// Returns true once the pixels are there. False means either that another thread is decoding or
// that the load failed; getSpriteImage tells the two apart by loadingState.
bool SpriteAppearances::loadSpriteSheet(const SpriteSheetPtr& sheet)
{
    if (sheet->loadingState.load() == SpriteSheet::Loading) return false;
    if (sheet->getPixels()) return true;

    // The exchange picks the decoder: of several threads arriving together, only the one that gets
    // neither Loading nor Loaded back goes on.
    const int32_t previous = sheet->loadingState.exchange(SpriteSheet::Loading);
    // Loading was written over Loading, so there is nothing to put back.
    if (previous == SpriteSheet::Loading) return false;
    if (previous == SpriteSheet::Loaded) {
        // Another thread finished between the two looks.
        sheet->loadingState.store(SpriteSheet::Loaded);
        return true;
    }

    // Every way out leaves the loading state: a sheet left in it would be skipped by every
    // later request as if another thread were still decoding it.
    try {
        if (!g_resources.fileExists(m_path + sheet->file)) {
            sheet->loadingState.store(SpriteSheet::NotLoaded);
            return false;
        }
        decodeSheet(*sheet);
    } catch (const std::exception& e) {
        // Out of memory on a huge sheet is as much a failed load as a damaged stream.
        sheet->loadingState.store(SpriteSheet::NotLoaded);
        g_logger.error("Failed to load single sprite sheet '{}': {}", sheet->file, e.what());
        return false;
    } catch (...) {
        sheet->loadingState.store(SpriteSheet::NotLoaded);
        throw;
    }
    sheet->loadingState.store(SpriteSheet::Loaded);
    return true;
}

void SpriteAppearances::decodeSheet(SpriteSheet& sheet)
{
    const std::string data = g_resources.readFileContents(m_path + sheet.file);
    SheetReader reader(data);

    // Consumes the leading zero bytes and the first non-zero byte after them. A file without one
    // ends in the reader's exception, so the loop cannot run on.
    while (reader.getU8() == 0) {
    }
    reader.skip(4);
    // Passes over a number stored seven bits to a byte, which ends with the first byte whose top
    // bit is clear: 0x85 0x02 takes two bytes.
    while ((reader.getU8() & 0x80) != 0) {
    }

    // One byte packs three settings as (pb * 5 + lp) * 9 + lc: 93 gives lc 3, lp 0 and pb 2.
    const uint8_t properties = reader.getU8();
    lzma_options_lzma options{};
    options.lc = properties % 9;
    options.lp = (properties / 9) % 5;
    options.pb = properties / 45;
    // The file's own dictionary size would be reserved whole for every decode (4 GB for
    // 0xFFFFFFFF); no match of a stream that fits the target reaches further back than its size.
    options.dict_size = std::min<uint32_t>(reader.getU32(), DecodedBmpSize);
    // These eight bytes go unread; decompress finds the end from the stream itself.
    reader.skip(8);

    // Kept per thread between calls and not cleared, so bytes past decoded may stem from an
    // earlier sheet.
    thread_local std::vector<uint8_t> bmp(DecodedBmpSize);
    const std::size_t decoded = decompress(reader.rest(), reader.left(), options, bmp);

    // The pixel rows must lie within what was decoded, and the header must describe
    // a sheet: anything else would cut sprites from bytes of another image.
    const uint32_t offset = decoded >= 14 ? stdext::readLE<uint32_t>(bmp.data() + 10) : UINT32_MAX;
    // The sum is widened to 64 bits so that an offset near UINT32_MAX, the mark of a decode under
    // 14 bytes, cannot wrap round. A 122-byte header with 589824 bytes of pixels just fits.
    if (uint64_t(offset) + SpriteSheet::PixelBytes > DecodedBmpSize || offset + SpriteSheet::PixelBytes > decoded)
        throw stdext::exception("sprite sheet image offset out of bounds");
    // The check above ensures that at least a full sheet of bytes was decoded, so these header
    // fields lie within them.
    const auto width = static_cast<int32_t>(stdext::readLE<uint32_t>(bmp.data() + 18));
    const auto height = static_cast<int32_t>(stdext::readLE<uint32_t>(bmp.data() + 22));
    const uint16_t bitsPerPixel = stdext::readLE<uint16_t>(bmp.data() + 28);
    if (width != Side || height != Side || bitsPerPixel != 32)
        throw stdext::exception("sprite sheet image is {}x{} at {} bits, not {}x{} at 32", width, height, bitsPerPixel,
                                Side, Side);

    // BMP rows run bottom-up in blue, green, red, alpha; magenta is the transparent key.
    constexpr std::size_t RowBytes = std::size_t(Side) * 4;
    auto pixels = std::make_unique<uint8_t[]>(SpriteSheet::PixelBytes);
    for (int row = 0; row < Side; ++row) {
        // Output row 0 takes stored row 383, which turns the image upright.
        const uint8_t* in = bmp.data() + offset + std::size_t(Side - 1 - row) * RowBytes;
        uint8_t* out = pixels.get() + std::size_t(row) * RowBytes;
        for (int x = 0; x < Side; ++x, in += 4, out += 4) {
            // The key is matched on colour alone, whatever its alpha. Clearing all four bytes
            // gives the pixel the alpha 0 that getSpriteImage counts.
            if (in[0] == 0xFF && in[1] == 0x00 && in[2] == 0xFF) {
                std::memset(out, 0, 4);
                continue;
            }
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            out[3] = in[3];
        }
    }
    // Published only when complete: a throw before this point leaves the sheet without pixels, so
    // a later request can try again.
    sheet.setPixels(std::move(pixels));
}

// Writes isLoading only when the sheet could not be loaded, so the caller must set it beforehand.
// True then means that another thread is still decoding and the sprite may be asked for again.
ImagePtr SpriteAppearances::getSpriteImage(int id, bool& isLoading)
{
    if (id == 0) return nullptr;
    try {
        const SpriteSheetPtr sheet = getSheetBySpriteId(id);
        if (!sheet) return nullptr;
        if (!loadSpriteSheet(sheet)) {
            isLoading = sheet->loadingState.load() == SpriteSheet::Loading;
            return nullptr;
        }

        const Size size = sheet->getSpriteSize();
        const int offset = id - sheet->firstId;
        const int capacity = sheet->getSpritesPerSheet();
        // The id range comes from the sheet's record and the capacity from its layout; an id past
        // the capacity would read beyond the pixels.
        if (offset < 0 || offset >= capacity) {
            g_logger.error("Sprite id {} is out of bounds for sheet {} (offset {}, max {})", id, sheet->file, offset,
                           capacity);
            return nullptr;
        }

        const int perRow = Side / size.width();
        // At 32 x 32 a row holds 12 sprites, so offset 14 is row 1, column 2. Its first pixel is
        // at x 64, y 32, which is byte (32 * 384 + 64) * 4 = 49408.
        const int row = offset / perRow;
        const int column = offset % perRow;
        const std::size_t lineBytes = std::size_t(size.width()) * 4;
        auto image = std::make_shared<Image>(size);
        uint8_t* out = image->getPixelData();
        const uint8_t* pixels = sheet->getPixels();
        for (int y = 0; y < size.height(); ++y) {
            const uint8_t* in = pixels + (std::size_t(row * size.height() + y) * Side + column * size.width()) * 4;
            std::memcpy(out + std::size_t(y) * lineBytes, in, lineBytes);
        }

        std::size_t transparent = 0;
        const std::size_t count = image->getPixelCount();
        for (std::size_t i = 0; i < count; ++i)
            if (out[i * 4 + 3] == 0) ++transparent;
        // Up to four fully transparent pixels still count as an opaque image.
        image->setTransparent(transparent > 4);
        return image;
    } catch (const std::exception& e) {
        g_logger.error("Failed to get sprite id {}: {}", id, e.what());
        return nullptr;
    }
}

namespace {

// Scripts name these files: a virtual path below the write directory's root that never climbs.
bool isWritableName(std::string_view call, const std::string& file)
{
    if (ResourceManager::isSafeVirtualName(file)) return true;
    g_logger.error("SpriteAppearances::{}: refused to write '{}': not a name below the write directory", call, file);
    return false;
}

void savePng(std::string_view call, Image& image, const std::string& file)
{
    try {
        image.savePNG(file);
    } catch (const stdext::exception& e) {
        g_logger.error("SpriteAppearances::{}: {}", call, e.what());
    }
}

} // namespace

void SpriteAppearances::saveSpriteToFile(int id, const std::string& file)
{
    if (!isWritableName("saveSpriteToFile", file)) return;
    bool isLoading = false;
    // isLoading is not looked at: while another thread decodes the sheet, no file is written and
    // nothing retries.
    if (const ImagePtr image = getSpriteImage(id, isLoading)) savePng("saveSpriteToFile", *image, file);
}

void SpriteAppearances::saveSheetToFileBySprite(int id, const std::string& file)
{
    if (id == 0 || !isWritableName("saveSheetToFileBySprite", file)) return;
    const SpriteSheetPtr sheet = getSheetBySpriteId(id);
    // Decodes the sheet if needed; getPixels below would otherwise have nothing to give the image.
    if (!sheet || !loadSpriteSheet(sheet)) return;
    Image image(Size(Side, Side), 4, sheet->getPixels());
    savePng("saveSheetToFileBySprite", image, file);
}
