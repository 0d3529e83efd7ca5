#pragma once
// The flush batch: the files written while it is in force (a mail check's
// records, attachments and their folders, before the server may delete the
// mails; a mail moved into a safe) put on disk together, with a thread that
// begins their write-out early. Also waitWithTurns, the wait for the disk
// on a thread of its own while a window keeps its turns, which the batch
// and the record files' compaction share.
#include <QString>

#include <functional>
#include <memory>
#include <set>
#include <string>

namespace records {

// Live writes flushed later, all at once: while a FlushBatch is alive,
// writeBytes leaves the flush to disk of the files it writes to commit()
// (the mail check flushes the mails it stored once, before the server
// deletes them at the end of its session). Batches do not nest: an inner one
// does nothing. What is still pending is flushed when the batch goes away.
class FlushBatch {
 public:
  FlushBatch();
  ~FlushBatch();
  FlushBatch(const FlushBatch&) = delete;
  FlushBatch& operator=(const FlushBatch&) = delete;
  // Flushes every file written since the batch began (or the last commit);
  // false when one could not be flushed (errorText() tells which). The
  // files' write-out is started for many at once, then they are waited for
  // together. With between, the waiting is done on a thread of its own and
  // between() has its turns meanwhile (at once, then every few
  // milliseconds: the window's events). What is written meanwhile waits for
  // the next commit. While the batch lives, the write-out of the files
  // deferred to it is begun every few milliseconds, so that commit() finds
  // most of it done.
  bool commit(const std::function<void()>& between = {});
  const QString& errorText() const { return error_; }
  // Called by writeBytes: true when the batch takes over the flush of path
  // (a file or a folder).
  static bool defer(const std::string& path);
  // Whether a batch is in force.
  static bool active();

 private:
  struct EarlyWriteOut;  // begins the write-out of what is pending
  bool active_ = false;
  std::set<std::string> pending_;
  QString error_;
  std::unique_ptr<EarlyWriteOut> early_;
};

// Runs job on a thread of its own (a wait for the disk, which cannot be cut
// up) while this thread gives between() its turns: at once, then every 2 ms
// until the job is done. Only the job's result passes between the two.
long waitWithTurns(std::function<long()> job, const std::function<void()>& between);

}  // namespace records
