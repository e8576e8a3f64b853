#include "MainLoopSources.h"

MainLoopSources& MainLoopSources::instance() {
  static MainLoopSources sources;
  return sources;
}

MainLoopSources::MainLoopSources() : context_(g_main_context_ref(g_main_context_default())) {}

// Sources still attached are left to the main context.
MainLoopSources::~MainLoopSources() { g_main_context_unref(context_); }

gboolean MainLoopSources::onTimerExpired(gpointer data) {
  auto* timer = static_cast<Timer*>(data);
  timer->listener->onTimer(static_cast<int>(timer->id));
  return G_SOURCE_CONTINUE;
}

// A descriptor that hung up, failed or was closed stays "ready" for ever and would keep
// the main loop spinning: its listener hears of it once more, and the watch goes.
gboolean MainLoopSources::onDescriptorReady(GIOChannel* channel, GIOCondition condition, gpointer data) {
  auto* watch = static_cast<Watch*>(data);
  FDListener* listener = watch->listener;
  const int fd = g_io_channel_unix_get_fd(channel);
  const bool dead = (condition & (G_IO_ERR | G_IO_HUP | G_IO_NVAL)) != 0;
  // Dropped before the call, so that a listener that unwatches from it finds nothing.
  if (dead) instance().dropWatch(watch);
  listener->onFD(fd);
  return dead ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

uint32_t MainLoopSources::addTimer(uint32_t ms, TimerListener* listener) {
  auto timer = std::make_unique<Timer>(Timer{listener, g_timeout_source_new(ms), 0});
  g_source_set_callback(timer->source, &MainLoopSources::onTimerExpired, timer.get(), nullptr);
  timer->id = g_source_attach(timer->source, context_);
  const uint32_t id = timer->id;
  timers_.push_back(std::move(timer));
  return id;
}

bool MainLoopSources::removeTimer(uint32_t id, TimerListener* listener) {
  for (auto it = timers_.begin(); it != timers_.end(); ++it) {
    Timer& timer = **it;
    if (timer.id != id || timer.listener != listener) continue;
    g_source_destroy(timer.source);
    g_source_unref(timer.source);
    timers_.erase(it);
    return true;
  }
  return false;
}

bool MainLoopSources::addFDWatch(int fd, FDListener* listener) {
  GIOChannel* channel = g_io_channel_unix_new(fd);
  // A closed descriptor is reported as invalid, not as hung up: watched too, so that it
  // reaches the callback instead of waking the loop without end.
  GSource* source = g_io_create_watch(channel, GIOCondition(G_IO_IN | G_IO_ERR | G_IO_HUP | G_IO_NVAL));
  auto watch = std::make_unique<Watch>(Watch{listener, source, channel});
  g_source_set_callback(source, G_SOURCE_FUNC(&MainLoopSources::onDescriptorReady), watch.get(), nullptr);
  g_source_attach(source, context_);
  watches_.push_back(std::move(watch));
  return true;
}

bool MainLoopSources::removeFDWatch(int fd, FDListener* listener) {
  for (auto it = watches_.begin(); it != watches_.end(); ++it) {
    Watch& watch = **it;
    if (watch.listener != listener || g_io_channel_unix_get_fd(watch.channel) != fd) continue;
    dropWatch(&watch);
    return true;
  }
  return false;
}

void MainLoopSources::dropWatch(Watch* watch) {
  for (auto it = watches_.begin(); it != watches_.end(); ++it) {
    if (it->get() != watch) continue;
    g_source_destroy(watch->source);
    g_source_unref(watch->source);
    g_io_channel_unref(watch->channel);
    watches_.erase(it);
    return;
  }
}
