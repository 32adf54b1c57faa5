// textbox/: the text box behind Memo1.
#include "TextLoader.h"

#include "widgets/ThreadJob.h"

#include <memory>

namespace {

// A load on its thread: it may outlive the wait for it, stuck in a read that a stalled file
// system does not answer, and it drops what it read once it ends.
class TLoadWork final : public TThreadWork<TBoxText>
{
public:
    TLoadWork(std::string FileName, std::size_t Capacity)
        : fileName_(std::move(FileName)), capacity_(Capacity)
    {
        progress_.BeforeRead = LoadOptions().BeforeRead;
    }

    TBoxText Run() override { return ReadTextFile(fileName_, capacity_, &progress_); }
    // The reader stops before its next read, or when its read returns.
    void Cancel() override { progress_.Cancelled = true; }
    std::uint64_t Size() const override { return progress_.FileSize; }
    std::uint64_t Done() const override { return progress_.BytesRead; }

private:
    std::string fileName_;
    std::size_t capacity_;
    TReadProgress progress_;
};

} // namespace

TLoadOptions &LoadOptions()
{
    static TLoadOptions options;
    return options;
}

TBoxText LoadTextFile(const std::string &FileName, std::size_t Capacity, QWidget *Window)
{
    return RunOnThread<TBoxText>(
        std::make_shared<TLoadWork>(FileName, Capacity), LoadingTexts(FileName), Window,
        {LoadOptions().ProgressDelay, LoadOptions().QuickLoad, TLoadOptions::QuickLoadUpTo});
}
