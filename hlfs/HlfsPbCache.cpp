/*
 * Implements the pointer block cache get and reset commands. Get looks for the heap record named
 * hlfs3 among the host's memory heap stats and refuses when it is missing or has size zero. It
 * then reads the cache statistics from the host storage info, turns them and the heap figures into
 * whole units with CacheFieldValues, and writes them into one structure in field order. Reset asks
 * the pointer block cache to reset its statistics and reports true. Both commands make their host
 * calls inside Guarded.
 */
#include <algorithm>
#include <array>

#include "command/StorageCommand.h"
#include "hlfs/Manifest.h"

namespace OrvaneCli::StorageCommands {

using HostCtl::HeapRecord;
using HostCtl::HostFactory;
using HostCtl::Storage::PointerBlockCacheStats;

namespace {

// Compared exactly against each heap record's name.
constexpr const char* kHlfsHeapName = "hlfs3";

// The result's fields, in structure order, with the unit each value is shown in.
enum Field {
    // The order of these enumerators must match kColumns and the order of the values
    // CacheFieldValues returns, since the values are stored by index.
    kMissRatio,
    kCacheSize,
    kCacheSizeMax,
    kCacheUsage,
    kWorkingSet,
    kWorkingSetMax,
    kHeapOverhead,
    kHeapSize,
    kHeapSizeMax,
    // Not a column: it counts the fields above and sizes the value array, so a new field goes
    // before it.
    kFieldCount
};

const ColumnTable kColumns("HLFSPBCacheGet",
                           {
                               {kMissRatio, "Cache Capacity Miss Ratio", ColumnType::Int, {.unit = "%"}},
                               {kCacheSize, "Cache Size", ColumnType::Int, {.unit = "MiB"}},
                               {kCacheSizeMax, "Cache Size Max", ColumnType::Int, {.unit = "MiB"}},
                               {kCacheUsage, "Cache Usage", ColumnType::Int, {.unit = "%"}},
                               {kWorkingSet, "Cache Working Set", ColumnType::Int, {.unit = "TiB"}},
                               {kWorkingSetMax, "Cache Working Set Max", ColumnType::Int, {.unit = "TiB"}},
                               {kHeapOverhead, "Hlfs Heap Overhead", ColumnType::Int, {.unit = "KiB"}},
                               {kHeapSize, "Hlfs Heap Size", ColumnType::Int, {.unit = "MiB"}},
                               {kHeapSizeMax, "Hlfs Heap Size Max", ColumnType::Int, {.unit = "MiB"}},
                           },
                           false);

// Shift amounts that turn a byte count into whole units by dropping the remainder: 3670016 bytes
// >> 20 gives 3 MiB, not 3.5.
constexpr unsigned kMiB = 20;
constexpr unsigned kTiB = 40;
constexpr unsigned kKiB = 10;

// The values of the columns, in the same order: whole units, truncated. The host's
// figures are unsigned 64-bit; the fields hold 32-bit integers.
std::array<int, kFieldCount> CacheFieldValues(const PointerBlockCacheStats& stats, const HeapRecord& heap)
{
    // An empty maximum has no usage to speak of (and must not be divided by).
    const std::uint64_t usage = stats.cacheSizeMax == 0 ? 0 : stats.cacheSize * 100 / stats.cacheSizeMax;
    // Usage is a whole percent: a cacheSize of 300 MiB against a cacheSizeMax of 400 MiB gives
    // 30000 / 400 = 75; the miss ratio is passed through unscaled.
    return {
        static_cast<int>(stats.capacityMissRatio),    static_cast<int>(stats.cacheSize >> kMiB),
        static_cast<int>(stats.cacheSizeMax >> kMiB), static_cast<int>(usage),
        static_cast<int>(stats.workingSet >> kTiB),   static_cast<int>(stats.workingSetMax >> kTiB),
        static_cast<int>(stats.heapOverhead >> kKiB), static_cast<int>(heap.size >> kMiB),
        static_cast<int>(heap.maxSize >> kMiB),
    };
}

const CommandDecl kHlfsPbCacheGetDecl = {.description = "Get HLFS Pointer Block cache statistics.",
                                         .readOnly = true,
                                         .result = One(kColumns),
                                         .formatter = "simple"};

// storage hlfs pbcache get
class HlfsPbCacheGet final : public StorageCommand {
    using StorageCommand::StorageCommand;

    void Run(const InputPtr&, const OutputPtr& out) override
    {
        Guarded(out, [&] {
            // The heap record comes from the host's hardware memory information, not from the
            // storage info.
            HostCtl::Host* host = HostFactory::GetHost();
            std::unique_ptr<HostCtl::MemoryInfo> memory = host->GetHardwareInfo()->GetMemoryInfo();
            const std::vector<std::unique_ptr<HeapRecord>> heaps = memory->GetHeapStats();
            // Null records are skipped by the predicate, and the first record with the matching
            // name wins.
            const auto heap = std::find_if(heaps.begin(), heaps.end(), [](const std::unique_ptr<HeapRecord>& record) {
                return record && record->name == kHlfsHeapName;
            });
            // A heap of size zero is refused in the same way as a missing one, before any cache
            // statistics are read.
            if (heap == heaps.end() || (*heap)->size == 0) {
                out->AddErrorMessage("Did not find HLFS3 heap stats!");
                return;
            }
            const PointerBlockCacheStats stats = OpenHostStorageInfo()->GetPointerBlockCache()->GetStatistics();

            const RowShape shape = Rows();
            auto structure = shape.NewRow();
            const std::array<int, kFieldCount> values = CacheFieldValues(stats, **heap);
            // Index i fills the column whose enumerator equals i, so values[0] lands in the miss
            // ratio and values[8] in the heap size maximum.
            for (int field = 0; field < kFieldCount; ++field) {
                structure.Set(field, values[static_cast<std::size_t>(field)]);
            }
            out->SetRootObject(structure.Structure());
        });
    }
};

// Declared with only a description, so the reset takes no parameters.
const CommandDecl kHlfsPbCacheResetDecl = {"Reset the HLFS Pointer Block cache statistics."};

// storage hlfs pbcache reset
class HlfsPbCacheReset final : public StorageCommand {
    using StorageCommand::StorageCommand;

    void Run(const InputPtr&, const OutputPtr& out) override
    {
        Guarded(out, [&] {
            // Reports true once the reset call returns; a failure goes through Guarded instead.
            OpenHostStorageInfo()->GetPointerBlockCache()->ResetStatistics();
            out->SetRootObject(MetaBool::New(true));
        });
    }
};

} // namespace

NodePtr NewHlfsPbCacheGet() { return New<HlfsPbCacheGet>(kHlfsPbCacheGetDecl); }
NodePtr NewHlfsPbCacheReset() { return New<HlfsPbCacheReset>(kHlfsPbCacheResetDecl); }

} // namespace OrvaneCli::StorageCommands
