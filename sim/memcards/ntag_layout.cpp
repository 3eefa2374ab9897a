#include "sim/memcards/ntag_layout.hpp"

namespace sim {

const NtagLayout& ntagLayout(NtagModel model)
{
    // GET_VERSION: fixed header, vendor NXP, product NTAG, 50 pF, major, minor, storage size, ISO 14443-3.
    // NTAG213 leaves the factory with a lock control TLV before the empty NDEF message.
    static const NtagLayout k213{45,
                                 0x28,
                                 2,
                                 12,
                                 {0x00, 0x04, 0x04, 0x02, 0x01, 0x00, 0x0F, 0x03},
                                 {0xE1, 0x10, 0x12, 0x00},
                                 {0x01, 0x03, 0xA0, 0x0C, 0x34, 0x03, 0x00, 0xFE}};
    static const NtagLayout k215{135,
                                 0x82,
                                 16,
                                 8,
                                 {0x00, 0x04, 0x04, 0x02, 0x01, 0x00, 0x11, 0x03},
                                 {0xE1, 0x10, 0x3E, 0x00},
                                 {0x03, 0x00, 0xFE, 0x00}};
    static const NtagLayout k216{231,
                                 0xE2,
                                 16,
                                 14,
                                 {0x00, 0x04, 0x04, 0x02, 0x01, 0x00, 0x13, 0x03},
                                 {0xE1, 0x10, 0x6D, 0x00},
                                 {0x03, 0x00, 0xFE, 0x00}};
    switch (model) {
        case NtagModel::ntag213:
            return k213;
        case NtagModel::ntag215:
            return k215;
        case NtagModel::ntag216:
            return k216;
    }
    return k213;  // unreachable: every model has a case
}

}  // namespace sim
