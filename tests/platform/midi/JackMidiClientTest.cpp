// The JACK client under a MIDI port of ours, in and out alike, against a
// private dummy server.
#include "platform/midi/JackMidiClient.h"
#include "tests/support/JackServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Reports {
  JackMidiClient::Report report() {
    return
        [this](RtMidiError::Type type, const std::string& text) { all.emplace_back(type, text); };
  }
  std::vector<std::pair<RtMidiError::Type, std::string>> all;
};

// A peer that went between the listing and the connection is a debugging
// warning only (an output port once reported it as a driver error, which
// RtMidi throws without an error callback), as is one whose program has
// not started its client yet; a peer that is there but cannot take the
// connection stays an error.
TEST(JackMidiClient, APeerGoneBeforeTheConnectionIsOnlyADebugWarning) {
  JackServer jack;
  ASSERT_TRUE(jack.ready()) << jack.error().toStdString();
  Reports theirs;
  JackMidiClient other("Other", JackPortIsInput, theirs.report());
  other.setName("other");
  ASSERT_TRUE(other.ensure());
  jack_port_t* wrongSide = other.registerPort("also in");
  ASSERT_NE(wrongSide, nullptr);
  const std::string present = jack_port_name(wrongSide);
  // Its program registers its ports before it starts its client, as
  // programs do: until then no connection to them can be made.
  JackMidiClient starting("Starting", JackPortIsOutput, theirs.report());
  starting.setName("starting");
  ASSERT_TRUE(starting.ensure());
  jack_port_t* notYetRunning = starting.registerPort("out");
  ASSERT_NE(notYetRunning, nullptr);

  const struct {
    JackPortFlags ours;
    std::string peer;
    RtMidiError::Type reported;
  } cases[] = {{JackPortIsInput, "gone:port", RtMidiError::DEBUG_WARNING},
               {JackPortIsOutput, "gone:port", RtMidiError::DEBUG_WARNING},
               {JackPortIsInput, jack_port_name(notYetRunning), RtMidiError::DEBUG_WARNING},
               // An input as well: it cannot send to ours.
               {JackPortIsInput, present, RtMidiError::DRIVER_ERROR}};
  for (const auto& c : cases) {
    Reports reports;
    JackMidiClient client("Api", c.ours, reports.report());
    client.setName("ours");
    ASSERT_TRUE(client.ensure());
    jack_port_t* port = client.registerPort("port");
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(client.activate([](jack_nframes_t, void*) { return 0; }, nullptr));
    const std::string mine = jack_port_name(port);
    const std::string& peer = c.peer;
    const bool connected = c.ours == JackPortIsInput ? client.connect(peer, mine, peer)
                                                     : client.connect(mine, peer, peer);
    EXPECT_FALSE(connected);
    ASSERT_EQ(reports.all.size(), 1u) << c.ours << peer;
    EXPECT_EQ(reports.all[0].first, c.reported) << reports.all[0].second;
    client.close();
  }
}

// An input lists the outputs it can listen to, an output the inputs it can
// send to. A number past the list is what a listing meets when a program
// quits between the count and the names: reported as coming and going, which
// the MIDI nodes log as no error.
TEST(JackMidiClient, ListsThePortsOfTheOtherSide) {
  JackServer jack;
  ASSERT_TRUE(jack.ready()) << jack.error().toStdString();
  Reports reports;
  JackMidiClient in("In", JackPortIsInput, reports.report());
  JackMidiClient out("Out", JackPortIsOutput, reports.report());
  in.setName("lister in");
  out.setName("lister out");
  ASSERT_TRUE(in.ensure() && out.ensure());
  ASSERT_NE(in.registerPort("ear"), nullptr);
  ASSERT_NE(out.registerPort("mouth"), nullptr);
  const auto names = [](JackMidiClient& client) {
    std::vector<std::string> all;
    for (unsigned i = 0; i < client.peerCount(); ++i) all.push_back(client.peerName(i));
    return all;
  };
  const auto has = [](const std::vector<std::string>& all, const std::string& name) {
    return std::ranges::find(all, name) != all.end();
  };
  const std::vector<std::string> sources = names(in), destinations = names(out);
  EXPECT_TRUE(has(sources, "lister out:mouth"));
  EXPECT_FALSE(has(sources, "lister in:ear"));
  EXPECT_TRUE(has(destinations, "lister in:ear"));
  EXPECT_FALSE(has(destinations, "lister out:mouth"));
  EXPECT_TRUE(reports.all.empty());
  EXPECT_EQ(out.peerName(700), "");
  ASSERT_EQ(reports.all.size(), 1u);
  EXPECT_EQ(reports.all[0].first, RtMidiError::DEBUG_WARNING);
  EXPECT_EQ(reports.all[0].second, "Out: no MIDI destination numbered 700");
}

}  // namespace
