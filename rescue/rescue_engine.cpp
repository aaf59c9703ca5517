#include "rescue/rescue_engine.h"

#include "phases.h"

namespace rescue {

RescueResult runRescue(SectorSource& source, ImageSink& image, RescueMap& map, const RescueOptions& options,
                       const RescueCallbacks& callbacks) {
    // A new map covers the drive; one from another drive is cut or grown to this one.
    if (map.size() != source.size())
        map.setSize(source.size());
    RescueSession session(source, image, map, options, callbacks);
    if (!runCopying(session) || !runTrimming(session) || !runScraping(session) || !runRetrying(session))
        return session.result();
    return session.finish();
}

}  // namespace rescue
