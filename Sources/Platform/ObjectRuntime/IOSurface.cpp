/*
 * Maps a pixel file into memory and lets one writer and many readers share it without a lock that
 * blocks. create lays out the header and publishes it by storing the magic; open checks the file
 * and its header before it hands out a surface. draw makes the sequence count odd while it paints
 * and even again afterwards, and beginRead and endRead compare that count to tell whether a read
 * overlapped a frame. The seed moves once the frame is complete, so a change in it announces new
 * pixels.
 */
#include "Platform/ObjectRuntime/IOSurface.h"

#include "Base/Files/UniqueFd.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorlix {

namespace {

// The header's fields, at fixed offsets.
constexpr std::size_t magicOffset = 0;
constexpr std::size_t versionOffset = 4;
constexpr std::size_t widthOffset = 8;
constexpr std::size_t heightOffset = 12;
constexpr std::size_t bytesPerRowOffset = 16;
constexpr std::size_t formatOffset = 20;
constexpr std::size_t generationOffset = 24;
constexpr std::size_t seedOffset = 32;
constexpr std::size_t sequenceOffset = 36;

std::uint32_t readWord(const std::uint8_t* mapping, std::size_t offset)
{
    std::uint32_t value;
    std::memcpy(&value, mapping + offset, sizeof value);
    return value;
}

void writeWord(std::uint8_t* mapping, std::size_t offset, std::uint32_t value)
{
    std::memcpy(mapping + offset, &value, sizeof value);
}

// The two words both sides change while the other reads; aligned, so lock-free.
std::atomic_ref<std::uint32_t> shared(const std::uint8_t* mapping, std::size_t offset)
{
    // atomic_ref needs a non-const object, hence the const_cast. A surface from open is mapped
    // PROT_READ, so only loads may go through the reference there; a store would fault.
    return std::atomic_ref<std::uint32_t>(*reinterpret_cast<std::uint32_t*>(const_cast<std::uint8_t*>(mapping) + offset));
}

std::string systemError(const std::string& what)
{
    // Reads errno, so it has to be called before another system call can overwrite the failure
    // being reported.
    return what + ": " + std::strerror(errno);
}

} // namespace

IOSurface::IOSurface(std::filesystem::path path, std::uint8_t* mapping, std::size_t length, bool writable)
    : m_path(std::move(path))
    , m_mapping(mapping)
    , m_length(length)
    , m_writable(writable)
{ }

IOSurface::~IOSurface()
{
    ::munmap(m_mapping, m_length);
}

std::shared_ptr<IOSurface> IOSurface::create(
    const std::filesystem::path& path, std::uint32_t width, std::uint32_t height, std::uint64_t generation)
{
    if (width == 0 || height == 0 || width > maximumDimension || height > maximumDimension)
        throw Refused("unsupported surface size " + std::to_string(width) + "x" + std::to_string(height));
    // The dimension check above keeps this within 32 bits: at most 16384 * 4 = 65536 bytes a row.
    // The length is computed in size_t, and a 100x50 surface takes 64 + 400 * 50 = 20064 bytes.
    const std::uint32_t bytesPerRow = width * 4;
    const std::size_t length = headerSize + std::size_t(bytesPerRow) * height;
    // O_EXCL makes an existing file an error, so a surface that others still map is never resized
    // or overwritten.
    const UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd)
        throw Refused(systemError("cannot create " + path.string()));
    // Growing the empty file fills it with zeros, so the seed and the sequence start at 0 and the
    // magic stays unset until the end.
    if (::ftruncate(fd.get(), static_cast<off_t>(length)) != 0)
        throw Refused(systemError("cannot size " + path.string()));
    // The mapping outlives the descriptor, which closes when this function returns.
    void* mapping = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
    if (mapping == MAP_FAILED)
        throw Refused(systemError("cannot map " + path.string()));
    auto* bytes = static_cast<std::uint8_t*>(mapping);
    std::shared_ptr<IOSurface> surface(new IOSurface(path, bytes, length, true));
    writeWord(bytes, versionOffset, currentVersion);
    writeWord(bytes, widthOffset, width);
    writeWord(bytes, heightOffset, height);
    writeWord(bytes, bytesPerRowOffset, bytesPerRow);
    writeWord(bytes, formatOffset, pixelFormatBGRA);
    std::memcpy(bytes + generationOffset, &generation, sizeof generation);
    // The magic last: a reader that maps the file early refuses it instead of reading zeros.
    shared(bytes, magicOffset).store(magic, std::memory_order_release);
    surface->m_width = width;
    surface->m_height = height;
    surface->m_bytesPerRow = bytesPerRow;
    surface->m_generation = generation;
    return surface;
}

std::shared_ptr<IOSurface> IOSurface::open(const std::filesystem::path& path)
{
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd)
        throw Refused(systemError("cannot open " + path.string()));
    // The checks use the open descriptor, not the path, so they describe the very file that is
    // mapped below even if the path is replaced meanwhile.
    struct stat status { };
    if (::fstat(fd.get(), &status) != 0)
        throw Refused(systemError("cannot inspect " + path.string()));
    if (!S_ISREG(status.st_mode))
        throw Refused(path.string() + " is not a regular file");
    if (status.st_uid != ::getuid())
        throw Refused(path.string() + " belongs to another user");
    // The mask takes in the set-id and sticky bits too, so the mode has to be exactly 0600.
    if ((status.st_mode & 07777) != 0600)
        throw Refused(path.string() + " is readable by others");
    const auto length = static_cast<std::uint64_t>(status.st_size);
    if (length < headerSize)
        throw Refused(path.string() + " is too short for a surface");
    void* mapping = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd.get(), 0);
    if (mapping == MAP_FAILED)
        throw Refused(systemError("cannot map " + path.string()));
    auto* bytes = static_cast<std::uint8_t*>(mapping);
    // The surface owns the mapping from here on, so each refusal below unmaps it through the
    // destructor.
    std::shared_ptr<IOSurface> surface(new IOSurface(path, bytes, length, false));
    // The acquire load pairs with the release store in create: whoever sees the magic also sees
    // the header fields written before it.
    if (shared(bytes, magicOffset).load(std::memory_order_acquire) != magic)
        throw Refused(path.string() + " is not a surface");
    if (readWord(bytes, versionOffset) != currentVersion)
        throw Refused(path.string() + " has surface version " + std::to_string(readWord(bytes, versionOffset)));
    if (readWord(bytes, formatOffset) != pixelFormatBGRA)
        throw Refused(path.string() + " has an unknown pixel format");
    const std::uint32_t width = readWord(bytes, widthOffset);
    const std::uint32_t height = readWord(bytes, heightOffset);
    const std::uint32_t bytesPerRow = readWord(bytes, bytesPerRowOffset);
    if (width == 0 || height == 0 || width > maximumDimension || height > maximumDimension)
        throw Refused(path.string() + " has an unsupported size");
    // In 64 bits neither product can overflow: both factors are below 2^32 and 2^14.
    if (std::uint64_t(bytesPerRow) < std::uint64_t(width) * 4 || headerSize + std::uint64_t(bytesPerRow) * height > length)
        throw Refused(path.string() + " claims more pixels than it holds");
    surface->m_width = width;
    surface->m_height = height;
    surface->m_bytesPerRow = bytesPerRow;
    std::memcpy(&surface->m_generation, bytes + generationOffset, sizeof surface->m_generation);
    return surface;
}

std::uint32_t IOSurface::seed() const
{
    return shared(m_mapping, seedOffset).load(std::memory_order_acquire);
}

void IOSurface::draw(const std::function<void(std::uint8_t* pixels)>& paint)
{
    if (!m_writable)
        throw std::logic_error("drawing into a surface mapped for reading");
    // A plain load and stores suffice because there is a single writer; two drawing at once would
    // lose counts. From 4 the count goes to 5 while painting and to 6 when done.
    auto sequence = shared(m_mapping, sequenceOffset);
    const std::uint32_t before = sequence.load(std::memory_order_relaxed);
    sequence.store(before + 1, std::memory_order_relaxed);
    // Keeps the pixel writes from becoming visible ahead of the odd count, which would let a
    // reader take a half-painted frame for a finished one.
    std::atomic_thread_fence(std::memory_order_release);
    paint(m_mapping + headerSize);
    sequence.store(before + 2, std::memory_order_release);
    // Comes after the even count, so a reader woken by the new seed does not find this frame still
    // marked as being drawn.
    shared(m_mapping, seedOffset).fetch_add(1, std::memory_order_acq_rel);
}

std::uint32_t IOSurface::beginRead() const
{
    return shared(m_mapping, sequenceOffset).load(std::memory_order_acquire);
}

bool IOSurface::endRead(std::uint32_t began) const
{
    // Keeps the pixel reads ahead of the second load of the count; otherwise they could slip past
    // the check meant to cover them.
    std::atomic_thread_fence(std::memory_order_acquire);
    // A read that began at 4 passes only if the count is still 4; 5 or 6 means a frame started or
    // finished meanwhile. One that began at an odd count fails at once.
    return (began & 1) == 0 && shared(m_mapping, sequenceOffset).load(std::memory_order_relaxed) == began;
}

bool IOSurface::readConsistent(const std::function<void(const std::uint8_t* pixels)>& read, int attempts) const
{
    // A frame in progress costs an attempt too, after a pause of 200 microseconds. The callback
    // may have run on torn pixels before a retry or a false result, so its output counts only when
    // this returns true.
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const std::uint32_t began = beginRead();
        if (began & 1) {
            ::usleep(200);
            continue;
        }
        read(pixels());
        if (endRead(began))
            return true;
    }
    return false;
}

} // namespace vorlix
