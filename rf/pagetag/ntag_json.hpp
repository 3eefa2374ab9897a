// The JSON form of the NTAG field maps (configuration, static and dynamic lock bytes): a flag is a
// boolean, a wider field a number.
#pragma once

#include <cstdint>
#include <span>

#include "card/ntag_fields.hpp"
#include "protocol/envelope.hpp"

// Every field of the map, read from its bytes, into `object`.
void ntagFieldsToJson(std::span<const std::uint8_t> bytes, const Dovrel::NtagFieldMap& map, Json& object);

// The map's bytes from `object`: what a write starts from, with every field's value set. Numbers are
// taken as their low 8 bits. False when a required field is missing or of the wrong type; an optional
// field that is missing or not a number is 0.
bool ntagFieldsFromJson(const Json& object, const Dovrel::NtagFieldMap& map, std::span<std::uint8_t> bytes);
