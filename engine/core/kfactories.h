#pragma once
// Item factories: every item id carries, in its low 7 bits, a type code
// that names the item's class. The table maps each of the 128 codes to a
// function that creates an item of that class with a given id. Containers
// use it to create the items of a stored record, kcore to create an item on
// MsgCreateItem and kmother to create a shared resource on request.
//
// A code without a factory creates nothing; every caller then skips the
// record or request.

#include <cstdint>

class kitem;

using kitemfactory = kitem* (*)(uint32_t id);

constexpr uint32_t kFactoryCount = 128;
extern kitemfactory itemfactories[kFactoryCount];

// Fills the table with the engine's factories (once; later calls refill the
// same entries). Called by StartEngine before the kcore is created.
void RegisterFactories();
// Puts one factory in the table (the presentation and simulation classes
// register theirs through it).
void RegisterFactory(uint8_t code, kitemfactory factory);
// A new item of the id's type code, or null when the code has no factory
// (or the factory could not make one).
kitem* CreateItemById(uint32_t id);
