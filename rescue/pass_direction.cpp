/*
 * Copying pass 2 and even-numbered retry passes run backward; reverse turns every pass the other
 * way.
 */
#include "rescue/rescue_engine.h"

namespace rescue {

bool runsBackward(Phase phase, int pass, bool reverse) {
    bool otherWay = (phase == Phase::Copying && pass == 2) || (phase == Phase::Retrying && pass % 2 == 0);
    return otherWay != reverse;
}

}  // namespace rescue
