// What the session adds to a frame: the intro's frame and keyboard read on
// their own, against one Session::Step with a host that shows nothing and
// no wait, so that only the session's own work (the view, the host's calls,
// the keyboard's buffer) is the difference.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "hosts/headless/headless.h"
#include "intro/driver.h"
#include "platform/machine.h"
#include "session/session.h"
#include "session/settings.h"

namespace {

class NoWait final : public SessionSurroundings {
public:
    void FrameShown(const AdapterView& view) override { benchmark::DoNotOptimize(view.pixels.data()); }
    void WaitForNextFrame(Host& /*host*/, const KeySink& /*keys*/) override {}
    // No key ever goes down here, so the intro never ends.
    [[noreturn]] void Ended(const AdapterView& /*view*/, int /*code*/) override { std::abort(); }
};

void BareFrame(benchmark::State& state) {
    ResetMachine();
    IntroState intro;
    StartIntro(intro);
    while (state.KeepRunning()) {
        RenderFrame(intro);
        benchmark::DoNotOptimize(KeyWentDown());
    }
}
BENCHMARK(BareFrame);

void SessionStep(benchmark::State& state) {
    HeadlessHost host;
    NoWait surroundings;
    Session session(host, Settings{}, surroundings);
    session.Start();
    while (state.KeepRunning()) {
        session.Step();
    }
}
BENCHMARK(SessionStep);

}  // namespace
