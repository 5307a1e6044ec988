#include "failure/error_reporting.h"

#include <cstdio>
#include <string>

#include "platform/clock.h"
#include "run/number_text.h"
#include "run/status_screen.h"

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

// Numbers up to this one are reported with an error record; those above
// are device errors with a screen of their own.
constexpr int kLastReportedError = 69;
constexpr int kErrorAccessRefused = 70;
constexpr int kErrorDoorOpen = 71;
constexpr int kErrorFaultyDisk = 72;

constexpr int kReportWaitSeconds = 5;
constexpr int kDeviceErrorWaitSeconds = 15;

// More entries than any real chain of failures needs (the failure, a close
// of the run's files, the error file); past it the handler stops trying.
constexpr int kMostEntries = 8;

enum class Step { ErrorTrap, ErrorReport, ECodeScreen, DeviceErrorScreen, Done };

std::string TimeText(const LocalDateTime& t) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.hour % 100,
                t.minute % 100, t.second % 100);
  return text;
}

std::string DateText(const LocalDateTime& t) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", t.month % 100,
                t.day % 100, t.year % 10000);
  return text;
}

// The error handler of one failed run. Each step returns the step that
// follows; a RunFailure thrown by a step is the error trap entered again.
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
        if (entries >= kMostEntries) {
          ctx_.text_files.CloseAllQuietly();
          return;
        }
        entry = again.entry();
        number = again.error_number();
      }
    }
  }

 private:
  static Step EntryStep(FailureEntry entry) {
    switch (entry) {
      case FailureEntry::ErrorTrap:
        return Step::ErrorTrap;
      case FailureEntry::ErrorReport:
        return Step::ErrorReport;
      case FailureEntry::ECodeScreen:
        return Step::ECodeScreen;
    }
    return Step::ErrorTrap;
  }

  Step Perform(Step step, int number) {
    switch (step) {
      case Step::ErrorTrap:
        return ErrorTrap(number);
      case Step::ErrorReport:
        return ErrorReport();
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

  Step ErrorTrap(int number) {
    ClearRows(ctx_, kContextRow, kClosingRow);
    ctx_.screen.MoveTo(kContextRow, 1);
    Tone(ctx_, kTrapHighHz);
    Tone(ctx_, kTrapLowHz);
    saved_error_ = number;
    if (!ctx_.error_context.empty()) StatusLine(ctx_, ctx_.error_context);
    if (saved_error_ > kLastReportedError) return Step::DeviceErrorScreen;
    ctx_.text_files.CloseAll();
    if (saved_error_ != 0) {
      LineAt(kTracebackRow, kTracebackLabel + NumberText(saved_error_));
    }
    return Step::ErrorReport;
  }

  Step ErrorReport() {
    ctx_.text_files.CloseAll();
    // A failure while the record is written comes back here through the
    // trap; writing it again would only fail again, so the second time the
    // report goes on without the file.
    if (!record_attempted_) {
      record_attempted_ = true;
      WriteErrorRecord();
    }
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
    files.WriteLine(record, kRecordRule);
    files.CloseAll();
  }

  Step ECodeScreen() {
    ClearRows(ctx_, kTracebackRow, kClosingRow);
    LineAt(kMessageRow, kECodeLabel + NumberText(ctx_.ecode) + kElementLabel +
                            NumberText(ctx_.element_number));
    return Step::Done;
  }

  Step DeviceErrorScreen() {
    std::string_view text;
    switch (saved_error_) {
      case kErrorAccessRefused:
        text = kAccessRefused;
        break;
      case kErrorDoorOpen:
        text = kDoorOpen;
        break;
      case kErrorFaultyDisk:
        text = kFaultyDisk;
        break;
      default:
        break;
    }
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
};

}  // namespace

void HandleRunFailure(RunContext& ctx, const RunFailure& failure) {
  ctx.exit_status = 1;
  ErrorHandler(ctx).Run(failure);
}

}  // namespace passon
