// core/: the text and its bytes, with no widget.
#include "PieceTable.h"

#include "LetGoAside.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <utility>

struct TPieceTable::TNode
{
    std::shared_ptr<const TNode> Left;
    std::shared_ptr<const TNode> Right;
    const char *Bytes = nullptr; // in a buffer that never moves
    std::int64_t Length = 0;
    std::int64_t Total = 0; // of the subtree
    std::uint32_t Priority = 0;
    bool Added = false;
};

namespace {

using TNode = TPieceTable::TNode;
using TNodePtr = std::shared_ptr<const TNode>;

std::int64_t TotalOf(const TNodePtr &Node)
{
    return Node ? Node->Total : 0;
}

// Random priorities keep the tree balanced; each thread that makes pieces has its own source.
std::uint32_t NextPriority()
{
    // The seed is fixed, so each thread draws the same sequence on every run. The priorities need
    // only be well spread, not unpredictable.
    thread_local std::minstd_rand random(20240601);
    return std::uint32_t(random());
}

TNodePtr With(const TNode &Node, TNodePtr Left, TNodePtr Right)
{
    auto copy = std::make_shared<TNode>(Node);
    copy->Left = std::move(Left);
    copy->Right = std::move(Right);
    copy->Total = TotalOf(copy->Left) + copy->Length + TotalOf(copy->Right);
    return copy;
}

TNodePtr Leaf(bool Added, const char *Bytes, std::int64_t Length)
{
    auto leaf = std::make_shared<TNode>();
    leaf->Added = Added;
    leaf->Bytes = Bytes;
    leaf->Length = Length;
    leaf->Total = Length;
    leaf->Priority = NextPriority();
    return leaf;
}

TNodePtr Merge(const TNodePtr &A, const TNodePtr &B)
{
    if (!A)
        return B;
    if (!B)
        return A;
    if (A->Priority > B->Priority)
        return With(*A, A->Left, Merge(A->Right, B));
    return With(*B, Merge(A, B->Left), B->Right);
}

// The bytes before At and the bytes from At, a piece cut in two where At falls inside it.
std::pair<TNodePtr, TNodePtr> Split(const TNodePtr &Node, std::int64_t At)
{
    if (!Node)
        return {};
    const std::int64_t left = TotalOf(Node->Left);
    if (At <= left) {
        auto [a, b] = Split(Node->Left, At);
        return {a, With(*Node, b, Node->Right)};
    }
    if (At >= left + Node->Length) {
        auto [a, b] = Split(Node->Right, At - left - Node->Length);
        return {With(*Node, Node->Left, a), b};
    }
    const std::int64_t cut = At - left;
    TNodePtr head = Leaf(Node->Added, Node->Bytes, cut);
    TNodePtr tail = Leaf(Node->Added, Node->Bytes + cut, Node->Length - cut);
    return {Merge(Node->Left, head), Merge(tail, Node->Right)};
}

} // namespace

TPieceTable::TPieceTable() : TPieceTable(TTextBuffer(), TTextEncoding::Utf8) {}

namespace {

// A block's memory, from the same allocator whether it is appended to here or made elsewhere
// and taken in.
char *NewBlockMemory(std::size_t Size)
{
    auto *data = static_cast<char *>(::operator new(std::max<std::size_t>(Size, 1), std::nothrow));
    if (!data)
        throw std::bad_alloc();
    return data;
}

// A paste's block that does not go in is let go of where it is dropped, on the window's thread
// too: a big one aside.
void LetGoOfBlock(char *Data, std::size_t Size) noexcept
{
    if (Size >= LetGoAsideFrom)
        LetGoAside(std::unique_ptr<char, TBlockFree>(Data, TBlockFree{Size}));
    else
        TBlockFree{Size}(Data);
}

} // namespace

void TBlockFree::operator()(char *Data) const noexcept
{
    if (Size >= GiveBackSlice)
        GiveBackInSlices(Data, Size);
    ::operator delete(Data);
}

TTypedBlock::TTypedBlock(std::size_t Size) : data_(NewBlockMemory(Size)), size_(Size) {}

// The source is left null and empty, so its destructor frees nothing.
TTypedBlock::TTypedBlock(TTypedBlock &&Other) noexcept
    : data_(std::exchange(Other.data_, nullptr)), size_(std::exchange(Other.size_, 0))
{
}

TTypedBlock &TTypedBlock::operator=(TTypedBlock &&Other) noexcept
{
    if (this != &Other) {
        LetGoOfBlock(data_, size_);
        data_ = std::exchange(Other.data_, nullptr);
        size_ = std::exchange(Other.size_, 0);
    }
    return *this;
}

TTypedBlock::~TTypedBlock()
{
    LetGoOfBlock(data_, size_);
}

TTypedBytes::~TTypedBytes()
{
    // The last table to go may be the window's, when a new text replaces this one.
    if (held_ >= LetGoAsideFrom)
        LetGoAside(std::move(blocks_));
}

void TTypedBytes::MakeRoomForOne()
{
    if (blocks_.size() == blocks_.capacity())
        blocks_.reserve(std::max<std::size_t>(16, 2 * blocks_.size()));
}

void TTypedBytes::Adopt(TTypedBlock &Block)
{
    MakeRoomForOne();
    // Nothing below throws.
    held_ += Block.size_;
    blocks_.emplace_back(std::exchange(Block.data_, nullptr),
                         TBlockFree{std::exchange(Block.size_, 0)});
}

const char *TTypedBytes::Append(std::string_view Bytes)
{
    if (typing_ == nullptr || room_ - used_ < Bytes.size()) {
        // A new block, for these bytes whole; what is left of the last one goes unused.
        MakeRoomForOne();
        const std::size_t room = std::max(BlockSize, Bytes.size());
        blocks_.emplace_back(NewBlockMemory(room), TBlockFree{room});
        held_ += room;
        typing_ = blocks_.back().get();
        room_ = room;
        used_ = 0;
    }
    char *bytes = typing_ + used_;
    if (!Bytes.empty())
        std::memcpy(bytes, Bytes.data(), Bytes.size());
    used_ += Bytes.size();
    return bytes;
}

TPieceTable::TPieceTable(std::string_view Loaded, TTextEncoding Encoding)
    : TPieceTable(TTextBuffer(Loaded), Encoding)
{
}

TPieceTable::TPieceTable(TTextBuffer Loaded, TTextEncoding Encoding)
    : loaded_(std::make_shared<const TTextBuffer>(std::move(Loaded))),
      added_(std::make_shared<TTypedBytes>()), encoding_(Encoding)
{
    if (!loaded_->Empty())
        root_ = Leaf(false, loaded_->Data(), std::int64_t(loaded_->Size()));
}

std::int64_t TPieceTable::Size() const
{
    return TotalOf(root_);
}

// Compares pointers, not bytes: typing a letter and erasing it again gives a new root, so the
// answer is false though the text reads the same.
bool TPieceTable::IsCopyOf(const TPieceTable &Other) const
{
    return root_ == Other.root_ && added_ == Other.added_ && loaded_ == Other.loaded_;
}

void TPieceTable::Insert(std::int64_t At, std::string_view Utf8)
{
    if (Utf8.empty())
        return;
    const char *bytes = added_->Append(Utf8);
    auto [before, after] = Split(root_, At);
    root_ = Merge(Merge(before, Leaf(true, bytes, std::int64_t(Utf8.size()))), after);
}

void TPieceTable::Insert(std::int64_t At, TTypedBlock &Bytes)
{
    if (Bytes.Size() == 0)
        return;
    // The pieces first, the bytes taken in last: nothing after that can fail.
    auto [before, after] = Split(root_, At);
    TNodePtr root =
        Merge(Merge(before, Leaf(true, Bytes.Data(), std::int64_t(Bytes.Size()))), after);
    added_->Adopt(Bytes);
    root_ = std::move(root);
}

bool TPieceTable::InsertPieces(std::int64_t At, const TPieceTable &Source, std::int64_t From,
                               std::int64_t To)
{
    // A piece is only an offset and a length, which mean something only in the buffers they were
    // made for.
    if (Source.loaded_ != loaded_ || Source.added_ != added_)
        return false;
    if (From >= To)
        return true;
    auto [head, rest] = Split(Source.root_, From);
    // Offsets in rest count from From: for [10, 25) the second cut is at 15. Source may be this
    // very table, as cutting changes no node.
    auto [middle, tail] = Split(rest, To - From);
    auto [before, after] = Split(root_, At);
    root_ = Merge(Merge(before, middle), after);
    return true;
}

void TPieceTable::Erase(std::int64_t At, std::int64_t Length)
{
    if (Length <= 0)
        return;
    auto [before, rest] = Split(root_, At);
    // Only the pieces go. Their bytes stay in the buffers for older copies, and a Length past the
    // end erases up to the end.
    auto [gone, after] = Split(rest, Length);
    root_ = Merge(before, after);
}

namespace {

struct TWalk
{
    TTextEncoding Encoding;
    std::int64_t From;
    std::int64_t To;
    const TPieceTable::TVisitor &Visit;

    // Visits the part of Node's subtree, which starts at Base, inside [from, to).
    bool Forward(const TNodePtr &Node, std::int64_t Base) const
    {
        if (!Node || Base >= To || Base + Node->Total <= From)
            return true;
        const std::int64_t start = Base + TotalOf(Node->Left);
        if (!Forward(Node->Left, Base))
            return false;
        if (!Piece(*Node, start))
            return false;
        return Forward(Node->Right, start + Node->Length);
    }

    bool Backward(const TNodePtr &Node, std::int64_t Base) const
    {
        if (!Node || Base >= To || Base + Node->Total <= From)
            return true;
        const std::int64_t start = Base + TotalOf(Node->Left);
        if (!Backward(Node->Right, start + Node->Length))
            return false;
        if (!Piece(*Node, start))
            return false;
        return Backward(Node->Left, Base);
    }

    bool Piece(const TNode &Node, std::int64_t Start) const
    {
        const std::int64_t first = std::max(From, Start);
        const std::int64_t last = std::min(To, Start + Node.Length);
        if (first >= last)
            return true;
        const std::string_view bytes(Node.Bytes + (first - Start), std::size_t(last - first));
        return Visit(bytes, Node.Added ? TTextEncoding::Utf8 : Encoding, first);
    }
};

} // namespace

void TPieceTable::Visit(std::int64_t From, std::int64_t To, const TVisitor &Visit) const
{
    TWalk{encoding_, From, To, Visit}.Forward(root_, 0);
}

void TPieceTable::VisitBackward(std::int64_t From, std::int64_t To, const TVisitor &Visit) const
{
    TWalk{encoding_, From, To, Visit}.Backward(root_, 0);
}

std::string TPieceTable::Bytes(std::int64_t From, std::int64_t To) const
{
    std::string bytes;
    bytes.reserve(std::size_t(std::max<std::int64_t>(0, To - From)));
    Visit(From, To, [&](std::string_view Run, TTextEncoding, std::int64_t) {
        bytes.append(Run);
        return true;
    });
    return bytes;
}

unsigned char TPieceTable::At(std::int64_t Position) const
{
    unsigned char byte = 0;
    Visit(Position, Position + 1, [&](std::string_view Run, TTextEncoding, std::int64_t) {
        byte = static_cast<unsigned char>(Run[0]);
        return false;
    });
    return byte;
}

TPieceTable::TRun TPieceTable::RunAt(std::int64_t Position) const
{
    TRun result;
    const TNode *node = root_.get();
    std::int64_t base = 0;
    while (node) {
        const std::int64_t start = base + TotalOf(node->Left);
        if (Position < start) {
            node = node->Left.get();
        } else if (Position >= start + node->Length && node->Right) {
            base = start + node->Length;
            node = node->Right.get();
        } else {
            // A Position at or past the end also lands here, on the last piece, as there is no
            // right child to go to. An empty text or a negative Position leaves the loop with the
            // default run, 0 to 0.
            result.Start = start;
            result.End = start + node->Length;
            result.Encoding = node->Added ? TTextEncoding::Utf8 : encoding_;
            return result;
        }
    }
    return result;
}

std::optional<std::int64_t> TPieceTable::FirstBreak(std::int64_t From, std::int64_t To) const
{
    std::optional<std::int64_t> found;
    // An LF counts when the byte before it is a CR at or after From.
    bool lastWasCr = false;
    Visit(From, std::min(Size(), To + 1),
          [&](std::string_view Run, TTextEncoding, std::int64_t At) {
              if (lastWasCr && Run.front() == '\n') {
                  found = At - 1;
                  return false;
              }
              for (std::size_t i = 0; i < Run.size();) {
                  const void *lf = std::memchr(Run.data() + i, '\n', Run.size() - i);
                  if (!lf)
                      break;
                  const auto k = std::size_t(static_cast<const char *>(lf) - Run.data());
                  if (k > 0 && Run[k - 1] == '\r') {
                      found = At + std::int64_t(k) - 1;
                      return false;
                  }
                  i = k + 1;
              }
              lastWasCr = Run.back() == '\r';
              return true;
          });
    return found;
}

std::optional<std::int64_t> TPieceTable::LastBreak(std::int64_t From, std::int64_t To) const
{
    std::optional<std::int64_t> found;
    // Reading backwards, an LF at the start of a run waits for the run before it.
    bool pendingLf = false;
    VisitBackward(From, std::min(Size(), To + 1),
                  [&](std::string_view Run, TTextEncoding, std::int64_t At) {
                      if (pendingLf && Run.back() == '\r') {
                          found = At + std::int64_t(Run.size()) - 1;
                          return false;
                      }
                      pendingLf = false;
                      for (std::size_t end = Run.size(); end > 0;) {
                          const void *lf = memrchr(Run.data(), '\n', end);
                          if (!lf)
                              break;
                          const auto k = std::size_t(static_cast<const char *>(lf) - Run.data());
                          if (k == 0) {
                              pendingLf = true;
                              break;
                          }
                          if (Run[k - 1] == '\r') {
                              found = At + std::int64_t(k) - 1;
                              return false;
                          }
                          end = k;
                      }
                      return true;
                  });
    return found;
}

// In "ab\r\ncd", Position 0 gives 2. Position 3, on the LF, gives 6, the size, because the CR
// before it is out of range.
std::int64_t TPieceTable::ParagraphEnd(std::int64_t Position) const
{
    return FirstBreak(Position, Size()).value_or(Size());
}

// In "ab\r\ncd", Position 4 searches [0, 3), finds the CR at 2 and gives 4. Position 3, on the LF,
// searches [0, 2), finds none and gives 0, so a break belongs to the paragraph it ends.
std::int64_t TPieceTable::ParagraphStart(std::int64_t Position) const
{
    // The break must end before Position: its CR stands before Position - 1.
    const std::optional<std::int64_t> before = LastBreak(0, Position - 1);
    return before ? *before + 2 : 0;
}
