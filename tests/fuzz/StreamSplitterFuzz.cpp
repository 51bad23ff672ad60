// The socket transports' stream splitter fed a byte stream in arbitrary cuts: it must hand on the
// same packets, in the same order, as splitting the whole stream at once, give up exactly when a
// length word no packet can have is reached, and never write outside its buffers.
//
// Input: a cut-size prefix (FuzzedDataProvider), the rest is the stream.
#include "FuzzCheck.h"

#include <libcommon/StreamSplitter.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using Packets = std::vector<std::vector<uint8_t>>;

void Collect(const uint8_t* bytes, uint32_t size, void* context)
{
    static_cast<Packets*>(context)->emplace_back(bytes, bytes + size);
}

// The whole stream split at once: the packets, whether a bad length word ends it, and the bytes
// left over at the end.
struct Model {
    Packets packets;
    bool bad = false;
    size_t left = 0;
};

Model SplitWhole(const std::vector<uint8_t>& stream)
{
    Model model;
    size_t pos = 0;
    while (stream.size() - pos >= 8) {
        const uint32_t length = static_cast<uint32_t>(stream[pos + 4]) | static_cast<uint32_t>(stream[pos + 5]) << 8 |
                                static_cast<uint32_t>(stream[pos + 6]) << 16 |
                                static_cast<uint32_t>(stream[pos + 7]) << 24;
        if (length < StreamSplitter::kHeaderBytes || length > StreamSplitter::kCarryBytes) {
            model.bad = true;
            return model;
        }
        if (length > stream.size() - pos)
            break;
        model.packets.emplace_back(stream.begin() + pos, stream.begin() + pos + length);
        pos += length;
    }
    model.left = stream.size() - pos;
    return model;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider provider(data, size);
    std::vector<uint32_t> cuts;
    const size_t cutCount = provider.ConsumeIntegralInRange<size_t>(1, 16);
    for (size_t i = 0; i < cutCount; ++i)
        cuts.push_back(provider.ConsumeIntegralInRange<uint32_t>(1, StreamSplitter::kReadBytes));
    const std::vector<uint8_t> stream = provider.ConsumeRemainingBytes<uint8_t>();
    const Model model = SplitWhole(stream);

    std::unique_ptr<StreamSplitter> splitter(new StreamSplitter());
    Packets packets;
    bool failed = false;
    size_t pos = 0;
    for (size_t read = 0; pos < stream.size() && !failed; ++read) {
        const uint32_t room = splitter->ReadSize();
        FUZZ_CHECK(room > 0, "the splitter leaves no room for the next read");
        uint32_t count = cuts[read % cuts.size()];
        if (count > room)
            count = room;
        if (count > stream.size() - pos)
            count = static_cast<uint32_t>(stream.size() - pos);
        memcpy(splitter->ReadBuffer(), stream.data() + pos, count);
        pos += count;
        failed = !splitter->Process(count, Collect, &packets);
    }
    FUZZ_CHECK(failed == model.bad, "the splitter and the whole stream disagree on a bad length word");
    FUZZ_CHECK(packets == model.packets, "the cut stream gave other packets than the whole stream");
    if (!failed)
        FUZZ_CHECK(splitter->Carried() == model.left, "the kept bytes are not the unfinished packet");
    return 0;
}
