/*
 * Copies an instance's carried state by walking the three lists in the header, so a field added to
 * a list is copied without a change here.
 */
#include "instance/slave_instance.h"

#include <cstring>

namespace quaystone {

void carriedCopy(SlaveInstance* to, const SlaveInstance* from) {
    for (bool SlaveInstance::*flag : carriedFlags) {
        to->*flag = from->*flag;
    }
    for (double SlaveInstance::*time : carriedTimes) {
        to->*time = from->*time;
    }
    for (const CarriedArray& a : carriedArrays) {
        std::memcpy(carriedArray(to, a), carriedArray(from, a), a.count * sizeof(double));
    }
}

}  // namespace quaystone
