// A fuzzer's input, read front to back. Past its end every read gives zero bytes, so any input,
// the empty one included, decodes to a whole case, and a short input is the start of a longer
// one: the fuzzer grows a case by appending to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

class bytes {
  public:
    bytes(const std::uint8_t* data, std::size_t size) : at(data), left(size) {}

    bool empty() const { return left == 0; }

    std::uint8_t byte() {
        if (left == 0) {
            return 0;
        }
        --left;
        return *at++;
    }

    // Eight bytes as a double, bit for bit: any NaN payload, subnormal or infinity.
    double raw() {
        std::uint64_t b = 0;
        for (int k = 0; k < 8; ++k) {
            b = b << 8 | byte();
        }
        double d = 0;
        std::memcpy(&d, &b, sizeof d);
        return d;
    }

    // One entry of a table, chosen by the next byte.
    template <class T, std::size_t K>
    const T& pick(const T (&table)[K]) {
        return table[byte() % K];
    }

  private:
    const std::uint8_t* at;
    std::size_t left;
};
