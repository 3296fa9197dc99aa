// The document viewer on windows that answer from a table: the area and where it puts the
// window, the navigation rule, and the viewers' life through the commands and the shell's
// window handlers.
#include "support/app.hpp"
#include "support/fake_windows.hpp"

#include "auth/browser.hpp"
#include "dispatch/support.hpp"
#include "lib/app_handle.hpp"
#include "lib/clock.hpp"
#include "lib/events.hpp"
#include "lib/log.hpp"
#include "shell/window_events.hpp"
#include "viewer/navigation.hpp"
#include "viewer/types.hpp"
#include "viewer/viewer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

namespace zel::test {
namespace {

using namespace std::chrono_literals;
using viewer::Area;
using viewer::Target;
using viewer::Placement;

// ---- the area and the placement ----

TEST(ViewerArea, ValidWhenFiniteWithinTwentyThousandAndAtLeastOnePixelWide) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        Area area;
        bool valid;
    };
    const std::vector<Case> cases{
        {{10, 20, 300, 200}, true},
        {{-20'000, -20'000, 1, 1}, true},
        {{20'000, 0, 20'000, 20'000}, true},
        {{0, 0, 0.5, 10}, false},
        {{0, 0, 10, 0.99}, false},
        {{20'000.5, 0, 10, 10}, false},
        {{0, -20'000.01, 10, 10}, false},
        {{0, 0, 20'001, 10}, false},
        {{inf, 0, 10, 10}, false},
        {{0, std::nan(""), 10, 10}, false},
        {{0, 0, 10, -inf}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(viewer::valid_area(c.area), c.valid)
            << c.area.x << "," << c.area.y << " " << c.area.width << "x" << c.area.height;
}

TEST(ViewerPlacement, ScalesFromTheContentCornerRoundingHalvesAwayFromZeroAndClamping) {
    constexpr auto i32 = std::numeric_limits<std::int32_t>::max();
    constexpr auto u32 = std::numeric_limits<std::uint32_t>::max();
    struct Case {
        Area area;
        double scale, inner_x, inner_y;
        Placement expected;
    };
    const std::vector<Case> cases{
        {{10.25, 20, 300.5, 200}, 2, 100, 50, {121, 90, 601, 400}},
        {{-0.25, 0, 10, 10}, 2, 100, 50, {99, 50, 20, 20}},
        {{0.25, -0.75, 1.25, 1.75}, 1, 0, 0, {0, -1, 1, 2}},
        {{10, 10, 100, 100}, 1.5, 0, 0, {15, 15, 150, 150}},
        // Tiny scales still give a window at least one pixel wide; huge ones saturate.
        {{1, 1, 1, 1}, 0.1, 0, 0, {0, 0, 1, 1}},
        {{20'000, -20'000, 20'000, 20'000}, 1e6, 0, 0, {i32, std::numeric_limits<std::int32_t>::min(), u32, u32}},
        {{0, 0, 10, 10}, 1, 2'147'483'000.0, -2'147'483'000.0, {2'147'483'000, -2'147'483'000, 10, 10}},
        {{1000, 0, 10, 10}, 1, 2'147'483'000.0, 0, {i32, 0, 10, 10}},
    };
    for (const auto& c : cases) {
        auto got = viewer::placement_over(c.area, c.scale, c.inner_x, c.inner_y);
        EXPECT_EQ(got, c.expected) << c.area.x << "," << c.area.y << " at scale " << c.scale << " → " << got.x << ","
                                   << got.y << " " << got.width << "x" << got.height;
    }
}

// ---- the navigation rule ----

TEST(ViewerNavigation, LoadsTheDocumentAndItsServicesAndSendsTheRestOutside) {
    const auto domains = viewer::allowed_domains();
    ASSERT_EQ(domains.size(), 18u);
    struct Case {
        std::string url;
        Target target;
        bool warned = false;
    };
    const std::vector<Case> cases{
        {"https://docs.velmora.com/relatorio.pdf", Target::Load},
        {"https://DOCS.Velmora.COM/outra", Target::Load}, // hosts compare lower-cased
        {"https://docs.velmora.com:8443/porta", Target::Load},
        {"https://velmora.sharepoint.com/:w:/r/sites/x", Target::Load},
        {"https://login.microsoftonline.com/common/oauth2", Target::Load},
        {"https://sharepoint.com/", Target::Load},
        {"https://evilsharepoint.com/", Target::Outside},  // a suffix only after a "."
        {"https://sharepoint.com.evil.example/", Target::Outside},
        {"https://velmora.com/", Target::Outside},         // the document's parent domain is another host
        {"https://exemplo.org/pagina", Target::Outside},
        {"http://docs.velmora.com/", Target::Outside},
        {"mailto:ana@velmora.com", Target::Outside},
        {"msteams:/l/chat/0/0", Target::Outside},
        {"ms-word:ofe|u|https://velmora.sharepoint.com/a.docx", Target::Outside},
        {"MS-PowerPoint:ofv|u|https://x", Target::Outside},
        {"blob:https://docs.velmora.com/8c1f", Target::Load},
        {"about:blank", Target::Load},
        {"about:srcdoc", Target::Load},
        {"https://fechar-visualizador.invalid/fechar", Target::Close},
        {"https://FECHAR-visualizador.invalid/outro?x=1", Target::Close}, // the path is not looked at
        {"data:text/html,<p>oi</p>", Target::Refuse, true},
        {"javascript:alert(1)", Target::Refuse, true},
        {"file:///etc/passwd", Target::Refuse, true},
        {"zel://app/index.html", Target::Refuse, true},
        {"not a url", Target::Refuse, true},
        // a user name or password before the host: neither loaded nor handed outside
        {"https://ana:senha@docs.velmora.com/relatorio.pdf", Target::Refuse, true},
        {"https://ana@velmora.sharepoint.com/x", Target::Refuse, true},
        {"https://docs.velmora.com:x@exemplo.org/", Target::Refuse, true},
        {"http://ana:senha@exemplo.org/", Target::Refuse, true},
        {"onenote://ana:senha@velmora.com/caderno", Target::Refuse, true},
    };
    for (const auto& c : cases) {
        auto d = viewer::decide(c.url, "docs.velmora.com", domains);
        EXPECT_EQ(d.target, c.target) << c.url;
        EXPECT_EQ(d.notify, c.warned) << c.url;
    }
    // The parser reads "https:///x" as the host "x", as a browser does: another host.
    EXPECT_EQ(viewer::decide("https:///x", "docs.velmora.com", domains).target, Target::Outside);
}

TEST(ViewerNavigation, TheEscapeScriptGoesToTheClosingAddressUnlessThePageTookTheKey) {
    auto script = viewer::escape_script();
    EXPECT_NE(script.find(std::string(viewer::close_address)), std::string::npos);
    EXPECT_NE(script.find("defaultPrevented"), std::string::npos);
    EXPECT_NE(script.find("window.top !== window"), std::string::npos);
    auto closing = lib::parse_web_url(viewer::close_address);
    ASSERT_TRUE(closing);
    EXPECT_EQ(*closing->host, viewer::close_host);
    EXPECT_TRUE(closing->host->ends_with(".invalid"));
}

// ---- the viewers' life ----

class Viewer : public AppFixture {
protected:
    void SetUp() override {
        app.set_windows(windows);
        auto& main = windows->add("main");
        main.inner = {100, 50};
        main.scale = 2;
        windows->on_destroyed = [this](const std::string& label) {
            shell::WindowEvent destroyed{shell::WindowEventKind::Destroyed};
            shell::deliver_window_event(app, label, destroyed);
        };
        viewer::register_state(app);
        auth::set_browser_opener(app, [this](const std::string& url) {
            std::lock_guard lock(mutex);
            opened.push_back(url);
            return std::error_code{};
        });
    }
    void TearDown() override {
        auth::set_browser_opener(app, {});
        shell::update_hooks([](shell::AppHooks& h) { h = shell::AppHooks{}; });
    }

    lib::Reply call(const std::string& name, const std::string& args) {
        auto out = test::call(app, name, args);
        EXPECT_TRUE(out.handled) << name;
        return out.reply;
    }
    // Opens a viewer on the standard area; answers its number (0 on failure).
    std::uint64_t open(const std::string& url = "https://docs.velmora.com/a.pdf") {
        auto reply = call("viewer_open", R"({"url":")" + url + R"(","area":{"x":10.25,"y":20,"width":300.5,"height":200}})");
        EXPECT_TRUE(reply.ok) << json::write(reply.value);
        return reply.ok ? reply.value.get<std::uint64_t>() : 0;
    }
    std::string refusal(const std::string& name, const std::string& args) {
        auto reply = call(name, args);
        EXPECT_FALSE(reply.ok) << name << " " << args;
        return json::write(reply.value);
    }
    std::vector<std::string> closed_events() {
        std::vector<std::string> out;
        for (const auto& e : events->sent())
            if (e.event == "visualizador:fechou") {
                EXPECT_EQ(e.label, "main");
                out.push_back(e.payload);
            }
        return out;
    }
    std::optional<std::uint64_t> record() {
        auto open_viewer = app.states().ensure<viewer::Viewer>()->open_viewer();
        if (!open_viewer) return std::nullopt;
        return open_viewer->number;
    }
    std::vector<std::string> viewer_windows() {
        std::vector<std::string> out;
        for (const auto& l : windows->labels())
            if (l.starts_with("visualizador-")) out.push_back(l);
        return out;
    }
    lib::RemotePage remote(const std::string& label) {
        auto w = windows->get(label);
        EXPECT_TRUE(w && w->spec.remote) << label;
        return w && w->spec.remote ? *w->spec.remote : lib::RemotePage{};
    }

    std::shared_ptr<FakeWindows> windows = std::make_shared<FakeWindows>();
    std::mutex mutex;
    std::vector<std::string> opened;
};

TEST_F(Viewer, OpensAHiddenFramelessChildOverTheAreaInPhysicalPixels) {
    EXPECT_EQ(open("https://Docs.Velmora.com/pasta/Relat%C3%B3rio.pdf"), 1u);
    auto w = windows->get("visualizador-1");
    ASSERT_TRUE(w);
    const auto& spec = w->spec;
    EXPECT_EQ(spec.url, "https://docs.velmora.com/pasta/Relat%C3%B3rio.pdf");
    EXPECT_EQ(spec.title, "ZEL");
    EXPECT_FALSE(spec.visible);
    EXPECT_FALSE(spec.decorations);
    EXPECT_FALSE(spec.shadow);
    EXPECT_FALSE(spec.resizable);
    EXPECT_FALSE(spec.minimizable);
    EXPECT_FALSE(spec.maximizable);
    EXPECT_EQ(spec.parent, "main");
    ASSERT_TRUE(spec.remote);
    EXPECT_EQ(spec.remote->user_agent, viewer::agent);
    EXPECT_EQ(spec.remote->top_frame_script, viewer::escape_script());
    EXPECT_FALSE(spec.navigation); // the handlers of a remote page only
    // Main at (100, 50) physical, scale 2: (10.25, 20) → (121, 90), 300.5 × 200 → 601 × 400.
    EXPECT_EQ(w->physical_x, 121);
    EXPECT_EQ(w->physical_y, 90);
    EXPECT_EQ(w->physical_width, 601u);
    EXPECT_EQ(w->physical_height, 400u);
    EXPECT_EQ(record(), 1u);

    // Moves store the area and place it again; the main window's moves and resizes too.
    EXPECT_EQ(json::write(call("viewer_move", R"({"area":{"x":0,"y":0,"width":50,"height":40}})").value), "null");
    w = windows->get("visualizador-1");
    EXPECT_EQ(std::tie(w->physical_x, w->physical_y, w->physical_width, w->physical_height),
              std::make_tuple(100, 50, 100u, 80u));
    windows->add("main").inner = {300, 200};
    windows->add("main").scale = 1;
    shell::WindowEvent moved{shell::WindowEventKind::Moved};
    shell::on_main_window_event(app, moved);
    w = windows->get("visualizador-1");
    EXPECT_EQ(std::tie(w->physical_x, w->physical_y, w->physical_width, w->physical_height),
              std::make_tuple(300, 200, 50u, 40u));

    // A failed placement on a move is only logged; the command still answers null.
    windows->failing_actions = {"physical_position:visualizador-1"};
    EXPECT_TRUE(call("viewer_move", R"({"area":{"x":5,"y":5,"width":50,"height":40}})").ok);
    w = windows->get("visualizador-1");
    EXPECT_EQ(w->physical_x, 300); // the size is left alone too
    EXPECT_EQ(w->physical_width, 50u);
}

TEST_F(Viewer, ShownAtTheFirstFinishedLoadOrAfterFourSeconds) {
    open();
    EXPECT_FALSE(windows->get("visualizador-1")->visible);
    advance(3999ms);
    EXPECT_FALSE(windows->get("visualizador-1")->visible);
    advance(1ms);
    EXPECT_TRUE(windows->get("visualizador-1")->visible);

    // A second viewer whose page finishes first shows at once.
    open();
    auto page = remote("visualizador-2");
    page.page_load(lib::PageLoadStage::Started);
    EXPECT_FALSE(windows->get("visualizador-2")->visible);
    page.page_load(lib::PageLoadStage::Finished);
    EXPECT_TRUE(windows->get("visualizador-2")->visible);
}

TEST_F(Viewer, AFailedLoadHidesTheViewerForGoodAndTellsTheMainWindowWhy) {
    open();
    auto page = remote("visualizador-1");
    ASSERT_TRUE(page.load_failed);
    page.load_failed(lib::LoadFailure::HostNotFound, "Error resolving \u201cdocs.velmora.com\u201d");
    std::vector<std::string> failures;
    for (const auto& e : events->sent())
        if (e.event == "visualizador:falhou") {
            EXPECT_EQ(e.label, "main");
            failures.push_back(e.payload);
        }
    EXPECT_EQ(failures, std::vector<std::string>{R"({"id":1,"reason":"endereco_nao_encontrado"})"});
    // The engine still reports the load as finished; neither that nor the fallback shows it.
    page.page_load(lib::PageLoadStage::Finished);
    advance(4s);
    EXPECT_FALSE(windows->get("visualizador-1")->visible);

    // A viewer shown already is hidden when a later page of it fails.
    open();
    auto second = remote("visualizador-2");
    second.page_load(lib::PageLoadStage::Finished);
    ASSERT_TRUE(windows->get("visualizador-2")->visible);
    second.load_failed(lib::LoadFailure::Offline, "");
    EXPECT_FALSE(windows->get("visualizador-2")->visible);
}

TEST_F(Viewer, ASecondOpeningClosesTheFirstAndKeepsTheNewRecord) {
    EXPECT_EQ(open(), 1u);
    EXPECT_EQ(open(), 2u);
    EXPECT_EQ(viewer_windows(), std::vector<std::string>{"visualizador-2"});
    EXPECT_EQ(closed_events(), std::vector<std::string>{"1"});
    EXPECT_EQ(record(), 2u);

    // A late destruction of an older viewer leaves the newer one's record alone.
    windows->destroy_later = true;
    EXPECT_EQ(open(), 3u);
    ASSERT_EQ(windows->closing(), std::set<std::string>{"visualizador-2"});
    EXPECT_EQ(record(), 3u);
    windows->destroy("visualizador-2");
    EXPECT_EQ(closed_events(), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(record(), 3u);
    windows->destroy_later = false;

    // Closing a viewer that is gone does nothing; closing by number leaves the record to the
    // destruction; closing without a number forgets it first and closes every viewer.
    windows->clear_log();
    EXPECT_EQ(json::write(call("viewer_close", R"({"id":2})").value), "null");
    EXPECT_TRUE(windows->log().empty());
    windows->add("visualizador-9"); // a stray viewer window
    EXPECT_EQ(json::write(call("viewer_close", R"({"id":null})").value), "null");
    EXPECT_TRUE(viewer_windows().empty());
    EXPECT_EQ(record(), std::nullopt);
    EXPECT_EQ(closed_events(), (std::vector<std::string>{"1", "2", "3"})); // a stray window has no handler

    EXPECT_EQ(open(), 4u);
    EXPECT_TRUE(call("viewer_close", R"({"id":4})").ok);
    EXPECT_EQ(record(), std::nullopt);
    EXPECT_EQ(closed_events().back(), "4");

    // The main window asked to close (it only hides): every viewer goes.
    open();
    shell::WindowEvent close{shell::WindowEventKind::CloseRequested};
    shell::on_main_window_event(app, close);
    EXPECT_TRUE(viewer_windows().empty());
    EXPECT_EQ(closed_events().back(), "5");
}

TEST_F(Viewer, FailuresCloseAndCreateNothingUntilTheWindowIsBeingMade) {
    EXPECT_EQ(open(), 1u);
    windows->clear_log();
    // Bad addresses and areas: nothing is closed or made, no number is used.
    for (const char* url : {"http://docs.velmora.com/a.pdf", "https:///", "mailto:ana@velmora.com", "docs.velmora.com/a.pdf", "",
                            "https://ana:senha@docs.velmora.com/a.pdf", "https://ana@docs.velmora.com/a.pdf"})
        EXPECT_EQ(refusal("viewer_open", std::string(R"({"url":")") + url + R"(","area":{"x":0,"y":0,"width":10,"height":10}})"),
                  R"("parametro_invalido")")
            << url;
    for (const char* area : {R"({"x":0,"y":0,"width":0.5,"height":10})", R"({"x":20000.5,"y":0,"width":10,"height":10})"})
        EXPECT_EQ(refusal("viewer_open", std::string(R"({"url":"https://docs.velmora.com/","area":)") + area + "}"),
                  R"("parametro_invalido")");
    EXPECT_TRUE(windows->log().empty());
    EXPECT_EQ(record(), 1u);
    // A missing or repeated key is the shell's argument error, before the body runs.
    auto missing = refusal("viewer_open", R"({"url":"https://docs.velmora.com/","area":{"x":0,"y":0,"width":10}})");
    EXPECT_NE(missing.find("height"), std::string::npos) << missing;
    auto twice = refusal("viewer_move", R"({"area":{"x":0,"x":1,"y":0,"width":10,"height":10}})");
    EXPECT_NE(twice.find("duplicate"), std::string::npos) << twice;
    EXPECT_EQ(refusal("viewer_move", R"({"area":{"x":0,"y":0,"width":10,"height":0}})"), R"("parametro_invalido")");
    EXPECT_TRUE(call("viewer_move", R"({"area":{"x":-20000,"y":0,"width":10,"height":10}})").ok);

    // The window cannot be made: earlier viewers are closed all the same and the number is used up.
    windows->refuse_creation = true;
    EXPECT_EQ(refusal("viewer_open", R"({"url":"https://docs.velmora.com/","area":{"x":0,"y":0,"width":10,"height":10}})"),
              R"("interno")");
    EXPECT_TRUE(viewer_windows().empty());
    windows->refuse_creation = false;
    // It is made but cannot be placed: it is closed again.
    windows->failing_actions = {"physical_size:visualizador-3"};
    EXPECT_EQ(refusal("viewer_open", R"({"url":"https://docs.velmora.com/","area":{"x":0,"y":0,"width":10,"height":10}})"),
              R"("interno")");
    EXPECT_TRUE(viewer_windows().empty());
    EXPECT_EQ(record(), std::nullopt);
    windows->failing_questions = {"inner:main"};
    EXPECT_EQ(refusal("viewer_open", R"({"url":"https://docs.velmora.com/","area":{"x":0,"y":0,"width":10,"height":10}})"),
              R"("interno")");
    EXPECT_TRUE(viewer_windows().empty());
    windows->failing_questions.clear();
    windows->failing_actions.clear();
    EXPECT_EQ(open(), 5u);

    // Without a main window nothing is closed.
    auto fresh = std::make_shared<FakeWindows>();
    fresh->add("visualizador-5");
    app.set_windows(fresh);
    EXPECT_EQ(refusal("viewer_open", R"({"url":"https://docs.velmora.com/","area":{"x":0,"y":0,"width":10,"height":10}})"),
              R"("interno")");
    EXPECT_TRUE(fresh->exists("visualizador-5"));
}

TEST_F(Viewer, MovingWithNoViewerOpenAnswersNull) {
    EXPECT_EQ(json::write(call("viewer_move", R"({"area":{"x":1,"y":2,"width":3,"height":4}})").value), "null");
    EXPECT_EQ(refusal("viewer_move", R"({"area":{"x":1,"y":2,"width":3,"height":0.5}})"), R"("parametro_invalido")");
    EXPECT_EQ(json::write(call("viewer_close", R"({"id":3})").value), "null");
    EXPECT_EQ(json::write(call("viewer_close", "{}").value), "null");
    EXPECT_TRUE(windows->log().empty());
}

TEST_F(Viewer, ThePageOpensOutsideOnlyWhatThePersonClickedAndEscapeClosesIt) {
    open();
    auto page = remote("visualizador-1");
    struct Case {
        std::string url;
        bool gesture;
        bool loads;
        std::string opened; // empty: nothing handed to the system
    };
    const std::vector<Case> cases{
        {"https://docs.velmora.com/b.pdf", false, true, ""},
        {"https://res.office.com/x.js", false, true, ""},
        {"https://exemplo.org/pagina", true, false, "https://exemplo.org/pagina"},
        {"https://exemplo.org/redirecionado", false, false, ""}, // a script's redirect
        {"mailto:ana@velmora.com", true, false, "mailto:ana@velmora.com"},
        {"msteams:/l/chat", false, false, ""},
        {"data:text/html,oi", true, false, ""},
    };
    for (const auto& c : cases) {
        {
            std::lock_guard lock(mutex);
            opened.clear();
        }
        EXPECT_EQ(page.navigation(lib::Navigation{c.url, c.gesture}), c.loads) << c.url;
        std::lock_guard lock(mutex);
        EXPECT_EQ(opened, c.opened.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.opened}) << c.url;
    }
    // New windows never open here: a click sends the address outside, a script gets nothing.
    opened.clear();
    page.new_window(lib::Navigation{"https://exemplo.org/popup", false});
    EXPECT_TRUE(opened.empty());
    page.new_window(lib::Navigation{"https://exemplo.org/alvo", true});
    EXPECT_EQ(opened, std::vector<std::string>{"https://exemplo.org/alvo"});
    EXPECT_EQ(viewer_windows(), std::vector<std::string>{"visualizador-1"});

    // The Escape script's address closes the viewer; nothing loads.
    EXPECT_FALSE(page.navigation(lib::Navigation{viewer::close_address, false}));
    EXPECT_TRUE(viewer_windows().empty());
    EXPECT_EQ(closed_events(), std::vector<std::string>{"1"});
    EXPECT_EQ(record(), std::nullopt);
}

} // namespace
} // namespace zel::test
