/*
 * Manages OpenGL textures whose objects may be used on several threads while GL calls are made
 * only on the main one. A texture made from an image just holds it until create generates a GL
 * name and uploads the pixels. Work that needs GL goes through runOnMainThread, which runs it at
 * once on the main thread and posts it otherwise. Wrap and filter settings are kept as flags and
 * applied to the bound texture. Textures of equal size and orientation share a matrix from one
 * locked table, and the last bound name is remembered to skip repeated binds.
 */
#include "framework/graphics/texture.h"

#include <GLES2/gl2.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <unordered_map>

#include "framework/core/clock.h"
#include "framework/core/eventdispatcher.h"
#include "framework/core/logger.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/image.h"
#include "framework/graphics/textureatlas.h"
#include "framework/stdext/thread.h"

namespace {

std::atomic<uint32_t> g_nextUniqueId{65535};

// The name bound to GL_TEXTURE_2D of unit 0; NoBinding when unknown.
constexpr uint32_t NoBinding = UINT32_MAX;
// Touched only by code that requires the GL thread or by forgetBinding, so it has no lock.
uint32_t g_boundName = NoBinding;

// Textures are sized on several threads while the main thread reads matrices; entries never
// move (deque) or change once made.
struct TextureMatrixTable
{
    std::mutex mutex;
    std::unordered_map<uint64_t, uint16_t> index;
    std::deque<TextureMatrix> matrices;
};

TextureMatrixTable& matrixTable()
{
    static TextureMatrixTable table;
    return table;
}

// Multiplying by an odd number and folding in the high bits can both be undone, so different names
// never give the same hash.
uint64_t textureHash(uint64_t name)
{
    const uint64_t h = name * 0xff51afd7ed558ccdULL;
    return h ^ (h >> 33);
}

bool onMainThread()
{
    return stdext::getThreadId() == g_mainThreadId.load(std::memory_order_relaxed);
}

// The one place texture work crosses to the thread that owns the GL context; a post made on
// the main thread runs at once.
void postToMainThread(std::function<void()> work)
{
    g_mainDispatcher.addEvent(std::move(work));
}

// The texture atlases keep copies of atlas-managed textures; they are told when one goes away
// or changes its smoothing layer.
void removeFromAtlases(uint32_t id, bool smooth)
{
    TextureAtlas::removeTexture(id, smooth ? TextureAtlas::LinearLayer : TextureAtlas::NearestLayer);
}

} // namespace

Texture::Texture() : m_uniqueId(g_nextUniqueId.fetch_add(1)), m_lastUse(g_clock.millis())
{
    m_hash = textureHash(m_uniqueId);
}

// When the size is refused the texture stays without a GL name, and m_id remains 0.
Texture::Texture(const Size& size, Storage storage) : Texture()
{
    assertGLThread();
    if (!setupSize(size)) return;
    generateName();
    bindName(m_id);
    if (storage == Storage::Now) allocateStorage();
    setupWrap();
    setupFilters();
}

// The null pointer reserves memory without filling it, so the contents are undefined until
// something is drawn or uploaded.
void Texture::allocateStorage()
{
    assertGLThread();
    if (m_id == 0) return;
    const Size size = getSize();
    bindName(m_id);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, size.width(), size.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
}

// Makes no GL call, so it may run off the main thread; the size and matrix are known before the
// upload.
Texture::Texture(const ImagePtr& image, bool buildMipmaps) : Texture()
{
    m_image = image;
    setFlag(Flag::buildMipmaps, buildMipmaps);
    if (image) setupSize(image->getSize());
}

Texture::~Texture()
{
    if (!g_graphics.isInitialized() || m_id == 0) return;
    // The posted work runs after this object is gone, so it gets copies. runOnMainThread cannot be
    // used here, since shared_from_this fails during destruction.
    const uint32_t id = m_id;
    const bool wasSmooth = isSmooth();
    postToMainThread([id, wasSmooth] {
        // The atlases are told first: once the name is deleted, GL may give the same number to
        // another texture.
        removeFromAtlases(id, wasSmooth);
        deleteName(id);
    });
}

// Off the main thread the texture must already be owned by a shared pointer, or shared_from_this
// throws.
void Texture::runOnMainThread(std::function<void()> work)
{
    if (onMainThread()) {
        work();
        return;
    }
    // The posted work keeps the texture alive until it has run.
    postToMainThread([self = shared_from_this(), work = std::move(work)] { work(); });
}

void Texture::create()
{
    // The waiting image is read and dropped only on the main thread.
    runOnMainThread([this] {
        // The image is taken by the first call, so a repeated create does nothing.
        if (!m_image) return;
        const ImagePtr image = std::move(m_image);
        m_image = nullptr;
        // The name has to exist before the upload, which binds it.
        generateName();
        uploadImage(image, hasFlag(Flag::buildMipmaps));
    });
}

// Replaces any earlier name. The hash follows the GL name and falls back to the unique id when
// none was made.
void Texture::generateName()
{
    assertGLThread();
    if (const GLuint old = m_id; g_graphics.isInitialized() && old != 0) deleteName(old);
    GLuint id = 0;
    glGenTextures(1, &id);
    m_id = id;
    m_hash = textureHash(id ? id : m_uniqueId);
}

void Texture::uploadImage(const ImagePtr& image, bool buildMipmaps)
{
    if (!image) return;
    runOnMainThread([this, image, buildMipmaps] {
        if (!setupSize(image->getSize())) return;
        const auto upload = [](int level, const Image& from) {
            // A level is uploaded only when the image really holds RGBA bytes for its size.
            if (from.getBpp() != 4 || from.getPixels().size() < std::size_t(from.getWidth()) * from.getHeight() * 4)
                return;
            glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA, from.getWidth(), from.getHeight(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         from.getPixelData());
        };
        if (m_id != 0) bindName(m_id);
        upload(0, *image);
        if (buildMipmaps) {
            // Each successful nextMipmap turns the image into its next smaller level, so the full
            // picture had to be uploaded as level 0 before this loop.
            int level = 0;
            while (image->nextMipmap()) upload(++level, *image);
            setFlag(Flag::buildMipmaps, true);
        }
        // A mipmap filter on a texture without its levels would sample black.
        if (hasMipmaps() && m_id != 0) glGenerateMipmap(GL_TEXTURE_2D);
        setupWrap();
        setupFilters();
    });
}

void Texture::buildHardwareMipmaps()
{
    if (hasMipmaps()) return;
    // Set before the work runs, because setupFilters reads it to choose a mipmap filter.
    setFlag(Flag::hasMipmaps, true);
    runOnMainThread([this] {
        if (m_id == 0) return; // the levels are generated when the image is uploaded
        bindAndSetupFilters();
        glGenerateMipmap(GL_TEXTURE_2D);
    });
}

void Texture::setSmooth(bool on)
{
    if (on == isSmooth()) return;
    setFlag(Flag::smooth, on);
    if (m_id == 0) return;
    if (isAtlasManaged()) {
        // The atlas places it again, in the layer of its new smoothing, on its next draw.
        const uint32_t id = m_id;
        // The flag already holds the new value, so the layer to clear is the opposite one. The
        // cached regions are dropped as well, or drawing would go on using the old place.
        postToMainThread([id, previous = !on] { removeFromAtlases(id, previous); });
        setAtlasRegionAt(0, nullptr);
        setAtlasRegionAt(1, nullptr);
        return;
    }
    runOnMainThread([this] { bindAndSetupFilters(); });
}

void Texture::setRepeat(bool on)
{
    if (on == isRepeat()) return;
    setFlag(Flag::repeat, on);
    if (m_id == 0) return;
    runOnMainThread([this] {
        bindName(m_id);
        setupWrap();
    });
}

// For a smooth texture that already has a name, the first call applies the nearest filter when
// made on the main thread, as the texture is not yet atlas-managed. The last call then takes the
// atlas branch, which leaves the GL filter alone. Setting the flag first would skip the filter
// change.
void Texture::allowAtlasCache()
{
    const bool wasSmooth = isSmooth();
    if (wasSmooth) setSmooth(false);
    setFlag(Flag::atlasManaged, true);
    setSmooth(wasSmooth);
}

// Returns false and keeps the earlier size when the larger side exceeds the limit; callers must
// then skip their GL work.
bool Texture::setupSize(const Size& size)
{
    if (size == getSize()) return true;
    // An unknown limit (before graphics start-up) refuses nothing.
    const int maxSize = g_graphics.getMaxTextureSize();
    if (maxSize >= 0 && std::max(size.width(), size.height()) > maxSize) {
        g_logger.error("Loading texture with size {}x{} failed, the maximum size allowed by the graphics card is "
                       "{}x{}, to prevent crashes the texture will be displayed as a blank texture",
                       size.width(), size.height(), maxSize, maxSize);
        return false;
    }
    m_size.store(size);
    m_textureMatrixId = getTextureMatrixId(size, isUpsideDown());
    return true;
}

void Texture::setUpsideDown(bool on)
{
    setFlag(Flag::upsideDown, on);
    // Without a valid size there is no matrix to choose yet; setupSize reads the flag later.
    if (const Size size = getSize(); size.isValid()) m_textureMatrixId = getTextureMatrixId(size, on);
}

void Texture::bindAndSetupFilters()
{
    assertGLThread();
    bindName(m_id);
    setupFilters();
}

// Acts on whatever texture is bound, as setupFilters does, so the caller must bind this one first.
void Texture::setupWrap()
{
    assertGLThread();
    const GLint mode = isRepeat() ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, mode);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, mode);
}

void Texture::setupFilters()
{
    if (m_id == 0) return;
    assertGLThread();
    GLint minFilter = GL_NEAREST;
    if (isSmooth())
        minFilter = hasMipmaps() ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR;
    else if (hasMipmaps())
        minFilter = GL_NEAREST_MIPMAP_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, isSmooth() ? GL_LINEAR : GL_NEAREST);
}

uint16_t Texture::getTextureMatrixId(const Size& size, bool upsideDown)
{
    // Height, width and orientation are packed into separate bits, so two different combinations
    // cannot share a key.
    const uint64_t key =
        ((uint64_t(uint32_t(size.height())) << 32 | uint32_t(size.width())) << 1) | (upsideDown ? 1 : 0);
    TextureMatrixTable& table = matrixTable();
    std::lock_guard lock(table.mutex);
    if (const auto it = table.index.find(key); it != table.index.end()) return it->second;
    const float w = static_cast<float>(size.width());
    const float h = static_cast<float>(size.height());
    // For 64 x 32, pixel (16, 8) maps to (0.25, 0.25). Upside down, the vertical value is 1 - 8 /
    // 32 = 0.75.
    const float s = upsideDown ? -1.0f / h : 1.0f / h;
    const float t = upsideDown ? 1.0f : 0.0f;
    const auto id = static_cast<uint16_t>(table.matrices.size());
    table.matrices.emplace_back(Matrix3::DataType{1.0f / w, 0.0f, 0.0f, 0.0f, s, 0.0f, 0.0f, t, 1.0f});
    table.index.emplace(key, id);
    return id;
}

void Texture::bindName(uint32_t id)
{
    assertGLThread();
    if (id == g_boundName) return;
    glBindTexture(GL_TEXTURE_2D, id);
    g_boundName = id;
}

void Texture::deleteName(uint32_t id)
{
    assertGLThread();
    glDeleteTextures(1, &id);
    // GL itself falls back to name 0 when the bound texture is deleted. Without this, a reused
    // number would look already bound and its bind would be skipped.
    if (id == g_boundName) g_boundName = 0;
}

// Needed after code that binds textures without bindName, since the remembered name may then be
// wrong; the next bindName is sure to reach GL.
void Texture::forgetBinding()
{
    g_boundName = NoBinding;
}

// The pointer stays valid after the lock is released, until clearTextureMatrices runs. An unknown
// id gives null.
const TextureMatrix* Texture::getTextureMatrix(uint16_t id)
{
    TextureMatrixTable& table = matrixTable();
    std::lock_guard lock(table.mutex);
    return id < table.matrices.size() ? &table.matrices[id] : nullptr;
}

// Both are cleared together because the index holds positions in the deque. Pointers and ids
// handed out before must not be used afterwards.
void Texture::clearTextureMatrices()
{
    TextureMatrixTable& table = matrixTable();
    std::lock_guard lock(table.mutex);
    table.index.clear();
    table.matrices.clear();
}
