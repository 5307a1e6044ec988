#include "failure/error_reporting.h"

#include <new>
#include <string>
#include <string_view>

#include "platform/cell_screen.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "screen/status_screen.h"
#include "services/dos_text.h"
#include "services/error_numbers.h"
#include "services/exit_status.h"
#include "services/number_text.h"
#include "services/text_files.h"

namespace passon {

namespace {

// The error record in the error file.
constexpr char kRecordRule[] = "-----------------------";
constexpr char kRecordTimeLabel[] = "Error occurred at: ";
constexpr char kRecordDateLabel[] = " on ";
constexpr char kTracebackLabel[] = " ++ TRACEBACK:";
constexpr char kRecordECodeLabel[] = " ++ ECode: ";

// Screen lines.
constexpr char kWriteItDown[] = ">>PLEASE WRITE DOWN THE ERROR INFORMATION<<";
constexpr char kEndIn5Seconds[] =
    " Program will terminate in 5 seconds - or strike any key ";
constexpr char kEndIn15Seconds[] =
    "Program will terminate in 15 seconds - or strike any key";
constexpr char kECodeLabel[] = "ECode error:";
constexpr char kElementLabel[] = ", Element:";
constexpr char kAccessRefused[] =
    "DOS REFUSES ACCESS TO TARGET FILE - CHECK DIRECTORY";
constexpr char kDoorOpen[] =
    "FLOPPY DISK DOOR IS OPEN - CLOSE IT, THEN START OVER";
constexpr char kFaultyDisk[] = "FAULTY FLOPPY DISK - PLEASE USE ANOTHER";

constexpr int kContextRow = 20;
constexpr int kTracebackRow = 21;
constexpr int kMessageRow = 22;
constexpr int kClosingRow = 23;

constexpr int kTrapHighHz = 660;
constexpr int kTrapLowHz = 550;


constexpr int kReportWaitSeconds = 5;
constexpr int kDeviceErrorWaitSeconds = 15;

// More entries than any real chain of failures needs (the failure, a close
// of the run's files, the error file); past it the handler stops trying.
constexpr int kMostEntries = 8;

// The error file's own failure, shown where the record cannot be kept.
constexpr char kErrorWriting[] = "Error writing ";

enum class Step {
  ErrorTrap,
  ReportEntry,  // ErrorReport entered directly, after a string-table failure
  ErrorReport,
  ECodeEntry,   // the ECode screen entered directly, after a file service
  ECodeScreen,
  DeviceErrorScreen,
  Done,
};

std::string_view DeviceErrorText(int error_number) {
  switch (error_number) {
    case kRunTimePermissionDenied:
      return kAccessRefused;
    case kRunTimeDiskNotReady:
      return kDoorOpen;
    case kRunTimeDiskMediaError:
      return kFaultyDisk;
    default:
      return "";
  }
}

std::string ECodeLine(const RunContext& ctx) {
  return kECodeLabel + NumberText(ctx.ecode) + kElementLabel + NumberText(ctx.element_number);
}

std::string TimeText(const LocalDateTime& t) {
  return TwoDigitFields({t.hour, t.minute, t.second}, ':');
}

// MM-DD-YYYY: the record keeps the whole year.
std::string DateText(const LocalDateTime& t) {
  std::string text = TwoDigitFields({t.month, t.day}, '-') + '-';
  AppendTwoDigits(text, t.year / 100);
  AppendTwoDigits(text, t.year);
  return text;
}

// The error handler of one failed run. Each step returns the step that
// follows; a RunFailure (or std::bad_alloc) thrown by a step is the error
// trap entered again.
class ErrorHandler {
 public:
  explicit ErrorHandler(RunContext& ctx) : ctx_(ctx) {}

  void Run(const RunFailure& first) {
    FailureEntry entry = first.entry();
    int number = first.error_number();
    for (int entries = 1;; ++entries) {
      try {
        Step step = EntryStep(entry);
        while (step != Step::Done) step = Perform(step, number);
        return;
      } catch (const RunFailure& again) {
        entry = again.entry();
        number = again.error_number();
      } catch (const std::bad_alloc&) {
        // Out of memory while the failure is shown: the trap takes it as
        // run-time error 7, as it does anywhere else in the run.
        entry = FailureEntry::ErrorTrap;
        number = kRunTimeOutOfMemory;
      }
      if (entries >= kMostEntries) {
        ctx_.text_files.CloseAllQuietly();
        return;
      }
    }
  }

 private:
  static Step EntryStep(FailureEntry entry) {
    switch (entry) {
      case FailureEntry::ErrorTrap:
        return Step::ErrorTrap;
      case FailureEntry::ErrorReport:
        return Step::ReportEntry;
      case FailureEntry::ECodeScreen:
        return Step::ECodeEntry;
    }
    return Step::ErrorTrap;
  }

  Step Perform(Step step, int number) {
    switch (step) {
      case Step::ErrorTrap:
        return ErrorTrap(number);
      case Step::ReportEntry:
        return ReportEntry();
      case Step::ErrorReport:
        return ErrorReport();
      case Step::ECodeEntry:
        return ECodeEntry();
      case Step::ECodeScreen:
        return ECodeScreen();
      case Step::DeviceErrorScreen:
        return DeviceErrorScreen();
      case Step::Done:
        break;
    }
    return Step::Done;
  }

  void LineAt(int row, std::string_view text) {
    ctx_.screen.MoveTo(row, 1);
    StatusLine(ctx_, text);
  }

  std::string TracebackLine() const {
    if (saved_error_ <= 0 || saved_error_ > kRunTimeLastReported) return "";
    return kTracebackLabel + NumberText(saved_error_);
  }

  // What happened, when the context alone does not say: the detail of the
  // failure, or that the error file itself could not be written (with the
  // number that says why), which the operator can learn only from the
  // screen, since the record is not there.
  std::string Detail() const {
    if (record_failed_) return kErrorWriting + ctx_.error_file_name + TracebackLine();
    return ctx_.error_detail;
  }

  // Every screen names what failed: the context on its row (cut to the
  // status line's width; the record holds it whole), the detail below it.
  void ShowContext() {
    ClearRows(ctx_, kContextRow, kClosingRow);
    ctx_.screen.MoveTo(kContextRow, 1);
    if (!ctx_.error_context.empty()) StatusLine(ctx_, ctx_.error_context);
  }

  // The detail, or else for a run-time error up to 69 its TRACEBACK line;
  // the record keeps the number in any case.
  void ShowDetailOrTraceback() {
    std::string line = Detail();
    if (line.empty()) line = TracebackLine();
    if (!line.empty()) LineAt(kTracebackRow, line);
  }

  Step ErrorTrap(int number) {
    ClearRows(ctx_, kContextRow, kClosingRow);
    ctx_.screen.MoveTo(kContextRow, 1);
    Tone(ctx_, kTrapHighHz);
    Tone(ctx_, kTrapLowHz);
    saved_error_ = number;
    if (!ctx_.error_context.empty()) StatusLine(ctx_, ctx_.error_context);
    ShowDetailOrTraceback();
    ctx_.text_files.CloseAll();
    if (saved_error_ > kRunTimeLastReported) {
      // Device errors and the numbers above them leave a record too, so
      // that a run of cron says afterwards which file it failed on.
      WriteRecordOnce();
      return Step::DeviceErrorScreen;
    }
    return Step::ErrorReport;
  }

  Step ReportEntry() {
    ShowContext();
    ShowDetailOrTraceback();
    return Step::ErrorReport;
  }

  // A file service that failed names its file on the context row and in a
  // record, like any other failure, before its ECode line.
  Step ECodeEntry() {
    ShowContext();
    ShowDetailOrTraceback();
    ctx_.text_files.CloseAll();
    WriteRecordOnce();
    return Step::ECodeScreen;
  }

  // A failure while the record is written comes back through the trap;
  // writing it again would only fail again, so the second time the report
  // goes on without the file.
  void WriteRecordOnce() {
    // A dry run or a check changes no file, the error file included: the
    // failure is on its screen.
    if (ctx_.mode != RunMode::Normal) return;
    if (record_attempted_) return;
    record_attempted_ = true;
    try {
      WriteErrorRecord();
    } catch (...) {
      // Whatever stopped the record (a host failure, memory), the trap
      // reports it; the screen must then say that there is no record.
      record_failed_ = true;
      throw;
    }
  }

  Step ErrorReport() {
    ctx_.text_files.CloseAll();
    WriteRecordOnce();
    if (ctx_.ecode != 0) return Step::ECodeScreen;
    ClearRows(ctx_, kMessageRow, kClosingRow);
    LineAt(kMessageRow, kWriteItDown);
    ctx_.text_files.CloseAll();
    LineAt(kClosingRow, kEndIn5Seconds);
    TimedWait(ctx_, kReportWaitSeconds);
    return Step::Done;
  }

  void WriteErrorRecord() {
    TextFiles& files = ctx_.text_files;
    const TextFiles::Id record = files.Append(ctx_.error_file_name);
    const LocalDateTime now = ctx_.platform.clock.Now();
    files.WriteLine(record, "");
    files.WriteLine(record, kRecordRule);
    files.WriteLine(record, kRecordTimeLabel + TimeText(now) +
                                kRecordDateLabel + DateText(now));
    if (saved_error_ > 0) {
      files.WriteLine(record, kTracebackLabel + NumberText(saved_error_));
    }
    if (ctx_.ecode > 0) {
      files.WriteLine(record, kRecordECodeLabel + NumberText(ctx_.ecode));
    }
    if (!ctx_.error_context.empty()) files.WriteLine(record, ctx_.error_context);
    if (!ctx_.error_detail.empty()) files.WriteLine(record, ctx_.error_detail);
    files.WriteLine(record, kRecordRule);
    files.CloseAll();
  }

  Step ECodeScreen() {
    ClearRows(ctx_, kTracebackRow, kClosingRow);
    const std::string detail = Detail();
    if (!detail.empty()) LineAt(kTracebackRow, detail);
    LineAt(kMessageRow, ECodeLine(ctx_));
    return Step::Done;
  }

  Step DeviceErrorScreen() {
    const std::string_view text = DeviceErrorText(saved_error_);
    ClearRows(ctx_, kMessageRow, kClosingRow);
    LineAt(kMessageRow, text);
    if (text.empty()) return Step::Done;
    // The closing line is in plain light grey on black, whatever the display.
    ctx_.screen.SetColour(kLightGrey, kBlack);
    ctx_.text_files.CloseAll();
    LineAt(kClosingRow, kEndIn15Seconds);
    TimedWait(ctx_, kDeviceErrorWaitSeconds);
    return Step::Done;
  }

  RunContext& ctx_;
  int saved_error_ = 0;
  bool record_attempted_ = false;
  bool record_failed_ = false;
};

}  // namespace

void HandleRunFailure(RunContext& ctx, const RunFailure& failure) {
  // A refusal that said its own status (another run busy) keeps it.
  if (ctx.exit_status == kExitOk) ctx.exit_status = kExitFailure;
  if (ctx.temporary_failure == TemporaryFailure::DataPathHeld) {
    // The other run does the work: nothing to write down, nothing to wait
    // for, no record of a run that never started.
    ClearRows(ctx, kContextRow, kClosingRow);
    ctx.screen.MoveTo(kContextRow, 1);
    StatusLine(ctx, ctx.error_context);
    ctx.text_files.CloseAllQuietly();
    return;
  }
  ErrorHandler(ctx).Run(failure);
}

std::string FailureDetail(const RunContext& ctx, int error_number) {
  std::string detail = ctx.error_detail;
  auto add = [&detail](std::string_view part) {
    if (part.empty()) return;
    if (!detail.empty()) detail += "; ";
    detail += part;
  };
  if (detail.empty()) add(DeviceErrorText(error_number));
  if (error_number > 0) add("TRACEBACK: " + std::to_string(error_number));
  if (ctx.ecode != 0 && error_number <= kRunTimeLastReported) add(ECodeLine(ctx));
  return detail;
}

}  // namespace passon
