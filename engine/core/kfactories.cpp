/*
 * Fills and reads the 128-entry factory table. Each entry creates an item of one class from a full
 * id. Registration has to run before CreateItemById can return anything. Entries can be
 * overwritten later, so widget and other factories registered afterwards replace earlier ones at
 * the same code.
 */
#include "kfactories.h"

#include <new>

#include "kbutton.h"
#include "kchipitem.h"
#include "kcore.h"
#include "keventitem.h"
#include "kmother.h"
#include "kpitem.h"
#include "krecitem.h"
#include "kwidgetfactories.h"

kitemfactory itemfactories[kFactoryCount] = {};

namespace {

template <typename T>
kitem* Make(uint32_t id) {
    // With nothrow, a failed allocation yields null, which callers handle the same way as a
    // missing factory.
    return new (std::nothrow) T(id);
}

// One kcore per process: a stored record or a create request naming the
// kcore's type code makes nothing while one exists.
kitem* MakeCore(uint32_t id) {
    if (enginecore != nullptr) return nullptr;
    return new (std::nothrow) kcore(id);
}

}  // namespace

void RegisterFactory(uint8_t code, kitemfactory factory) {
    // Codes from 128 to 255 fit in the parameter but are ignored.
    if (code < kFactoryCount) itemfactories[code] = factory;
}

void RegisterFactories() {
    RegisterFactory(0, Make<kitem>);
    RegisterFactory(kpitem::kTypeCode, Make<kpitem>);
    RegisterFactory(kchipitem::kTypeCode, Make<kchipitem>);
    RegisterFactory(ksyncchipitem::kTypeCode, Make<ksyncchipitem>);
    RegisterFactory(kbutton::kTypeCode, Make<kbutton>);
    RegisterFactory(3, Make<krecitem>);
    RegisterFactory(4, Make<kmother>);
    RegisterFactory(5, MakeCore);
    RegisterFactory(10, Make<keventitem>);
    RegisterWidgetFactories();
}

kitem* CreateItemById(uint32_t id) {
    // Only the low 7 bits select the entry: ids 0x85 and 0x05 both reach code 5, the kcore
    // factory.
    const kitemfactory factory = itemfactories[id & 0x7f];
    return factory ? factory(id) : nullptr;
}
