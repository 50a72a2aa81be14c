// Any bytes as the decoded text of the live-view host list file, as a child reads it. Checks:
// a refused text gives a reason and leaves the list alone; an accepted list has at most 4096
// cameras a host, is printed again, and what it prints reads back to the same list after one
// more round (the first round may drop addresses the option mask does not write).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "abi/lumbox/LumboxHostList.h"

using namespace lumbox;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<LUMBOXHOST> hosts(1);
    const std::vector<LUMBOXHOST> before = hosts;
    std::string error;
    if (!LumboxHostList_Parse(text, hosts, &error)) {
        if (error.empty() || hosts != before) std::abort();
        return 0;
    }
    for (const LUMBOXHOST& h : hosts)
        if (h.cameras.size() > 4096) std::abort();

    std::vector<LUMBOXHOST> once, twice;
    const std::string json = HostListJson(hosts);
    if (json.empty() || !LumboxHostList_Parse(json, once, &error)) std::abort();
    if (once.size() != hosts.size()) std::abort();
    if (!LumboxHostList_Parse(HostListJson(once), twice, &error) || twice != once) std::abort();

    // The file's transform is its own inverse.
    std::string swapped = text;
    NibbleSwap(swapped);
    NibbleSwap(swapped);
    if (swapped != text) std::abort();
    return 0;
}
