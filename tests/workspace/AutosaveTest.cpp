#include "TranslatorViewModel.h"

#include "AwaitTask.h"
#include "HistoryStore.h"
#include "WorkspaceFixture.h"

#include <QDir>
#include <QFile>
#include <QMutexLocker>

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A disk that keeps the history's writes waiting until released, or until the time given has
// passed. It holds them from a thread of its own, so the window's thread may wait on a write.
class SlowDisk {
public:
    explicit SlowDisk(std::chrono::milliseconds atMost = 30s) {
        std::promise<void> held;
        std::future<void> isHeld = held.get_future();
        m_holder = std::thread([atMost, held = std::move(held), released = m_release.get_future()]() mutable {
            const QMutexLocker hold(&HistoryStore::folderLockForTesting());
            held.set_value();
            released.wait_for(atMost);
        });
        isHeld.wait();
    }
    ~SlowDisk() {
        release();
        m_holder.join();
    }
    SlowDisk(const SlowDisk&) = delete;
    SlowDisk& operator=(const SlowDisk&) = delete;

    void release() {
        if (!std::exchange(m_released, true))
            m_release.set_value();
    }

private:
    std::promise<void> m_release;
    bool m_released = false;
    std::thread m_holder;
};

class AutosaveTest : public WorkspaceFixture {
protected:
    void SetUp() override {
        WorkspaceFixture::SetUp();
        id = history.createEntry("Un viejo poema", "Old poem", "Spanish", "es", "English", "en", "m", std::nullopt, {});
        awaitTask(vm->openHistoryEntry(id));
    }

    // An edit typed into the target, and its write handed to the worker.
    void editAndStartItsWrite(const QString& text) {
        vm->editTargetText(text);
        ASSERT_TRUE(waitUntil([&] { return vm->saveStatus().is(SaveStatus::Kind::Saving); }));
    }

    QString onDisk() const { return history.loadEntry(id).target; }

    QString id;
};

// A write takes its time on a large text: an edit made meanwhile is written after it, and the
// newest text is what ends on disk and in the list.
TEST_F(AutosaveTest, AnEditDuringAWriteIsWrittenAfterIt) {
    SlowDisk disk;
    editAndStartItsWrite("Old poem, first");
    vm->editTargetText("Old poem, second");
    // The newer edit does not claim a save that has not happened.
    EXPECT_EQ(vm->saveStatus(), SaveStatus::idle());
    EXPECT_EQ(onDisk(), "Old poem");

    disk.release();
    ASSERT_TRUE(waitUntil([&] { return vm->saveStatus().is(SaveStatus::Kind::Saved); }));
    EXPECT_EQ(onDisk(), "Old poem, second");
    awaitTask(sleepFor(100ms, {}));
    EXPECT_EQ(onDisk(), "Old poem, second");
    EXPECT_EQ(vm->saveStatus().kind(), SaveStatus::Kind::Saved);
}

// Quit and a termination signal write what is pending while a write is on its way: the way out
// waits for that write, then writes the newer text, which is what ends on disk.
TEST_F(AutosaveTest, TheWayOutWaitsForTheWriteInFlightThenWritesTheNewerText) {
    const struct {
        const char* name;
        std::function<void(std::unique_ptr<TranslatorViewModel>&)> leave;
    } ways[] = {
        {"Quit", [](auto& model) { model->flushAutoSaves(); }},
        {"a termination signal", [](auto& model) { model.reset(); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        const QString first = QStringLiteral("Old poem, read over before %1").arg(way.name);
        const QString second = QStringLiteral("Old poem, last words before %1").arg(way.name);
        {
            // Lets the write go while the window's thread is already waiting for it.
            SlowDisk disk(200ms);
            editAndStartItsWrite(first);
            vm->editTargetText(second);
            way.leave(vm);
        }
        EXPECT_EQ(onDisk(), second);
        if (vm) {
            EXPECT_EQ(vm->saveStatus().kind(), SaveStatus::Kind::Saved);
            EXPECT_FALSE(vm->hasFailedAutoSave());
        }
        // The write in flight is not taken in a second time, over the newer one.
        awaitTask(sleepFor(100ms, {}));
        EXPECT_EQ(onDisk(), second);
    }
}

// A write that fails on the worker is reported and tried again; a newer edit made while it was on
// its way is what the retry writes, never the text that failed.
TEST_F(AutosaveTest, AFailureOnTheWorkerIsShownAndTriedAgainWithTheNewestText) {
    const QString target = QDir(HistoryStore::historyDirectory()).filePath(id + "/target.txt");
    {
        SlowDisk disk;
        editAndStartItsWrite("Old poem, first");
        // What the target's place holds now cannot be replaced by a file.
        ASSERT_TRUE(QFile::remove(target));
        ASSERT_TRUE(QDir().mkpath(target + "/in the way"));
        vm->editTargetText("Old poem, second");
    }
    ASSERT_TRUE(waitUntil([&] { return vm->saveStatus().is(SaveStatus::Kind::Error); }));
    EXPECT_TRUE(vm->saveStatus().message().startsWith("Not saved: could not write"))
        << vm->saveStatus().message().toStdString();
    EXPECT_TRUE(vm->hasFailedAutoSave());

    ASSERT_TRUE(QDir(target).removeRecursively());
    ASSERT_TRUE(waitUntil([&] { return vm->saveStatus().is(SaveStatus::Kind::Saved); }, 10s));
    EXPECT_EQ(onDisk(), "Old poem, second");
    EXPECT_FALSE(vm->hasFailedAutoSave());
}

// Opening another entry or deleting this one while its write is on the way loses nothing and
// brings nothing back: the editor shows the text being written, and a deleted entry stays gone.
TEST_F(AutosaveTest, OpeningOrDeletingWhileAWriteIsOnItsWay) {
    const QString other =
        history.createEntry("Otro poema", "Other poem", "Spanish", "es", "English", "en", "m", std::nullopt, {});
    {
        SlowDisk disk;
        editAndStartItsWrite("Old poem, edited");
        awaitTask(vm->openHistoryEntry(other));
        EXPECT_EQ(vm->saveStatus(), SaveStatus::idle());
        awaitTask(vm->openHistoryEntry(id));
        EXPECT_EQ(vm->targetText(), "Old poem, edited");
    }
    ASSERT_TRUE(waitUntil([&] { return onDisk() == "Old poem, edited"; }));
    EXPECT_EQ(vm->saveStatus(), SaveStatus::idle());

    {
        SlowDisk disk(200ms);
        editAndStartItsWrite("Old poem, edited again");
        history.deleteEntry(id);
        vm->setCurrentEntryId(std::nullopt);
    }
    awaitTask(sleepFor(200ms, {}));
    EXPECT_FALSE(QFileInfo::exists(QDir(HistoryStore::historyDirectory()).filePath(id)));
    EXPECT_FALSE(history.hasEntry(id));
    EXPECT_FALSE(vm->hasFailedAutoSave());
}

} // namespace
