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

gboolean MainLoopSources::onDescriptorReady(GIOChannel* channel, GIOCondition /*condition*/, gpointer data) {
  static_cast<FDListener*>(data)->onFD(g_io_channel_unix_get_fd(channel));
  return G_SOURCE_CONTINUE;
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
  GSource* source = g_io_create_watch(channel, GIOCondition(G_IO_IN | G_IO_ERR | G_IO_HUP));
  g_source_set_callback(source, G_SOURCE_FUNC(&MainLoopSources::onDescriptorReady), listener,
                        nullptr);
  g_source_attach(source, context_);
  watches_.push_back(std::make_unique<Watch>(Watch{listener, source, channel}));
  return true;
}

bool MainLoopSources::removeFDWatch(int fd, FDListener* listener) {
  for (auto it = watches_.begin(); it != watches_.end(); ++it) {
    Watch& watch = **it;
    if (watch.listener != listener || g_io_channel_unix_get_fd(watch.channel) != fd) continue;
    g_source_destroy(watch.source);
    g_source_unref(watch.source);
    g_io_channel_unref(watch.channel);
    watches_.erase(it);
    return true;
  }
  return false;
}
