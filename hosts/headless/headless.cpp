/*
 * Every host call is a no-op; the wait set is empty.
 */
#include "hosts/headless/headless.h"

void HeadlessHost::Show(const AdapterView& /*view*/) {}

void HeadlessHost::Collect(const KeySink& /*keys*/) {}

WaitSet HeadlessHost::WaitsOn() { return {}; }

void HeadlessHost::Restore() {}
