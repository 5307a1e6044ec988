#ifndef PASSON_SERVICES_EXIT_STATUS_H_
#define PASSON_SERVICES_EXIT_STATUS_H_

namespace passon {

// The exit statuses of passon and passon-sendmail, in one table so that a
// script, cron or passon itself (which runs passon-sendmail as its importer)
// can tell them apart. Above 2 they are the sysexits names; each program
// uses only the ones its manual page lists.

// passon: the run did its job (also after ESC). passon-sendmail: every copy
// was sent now or before, held, or is for a local name.
inline constexpr int kExitOk = 0;
// passon: the run ended through an error screen, memory could not be
// prepared, the board was refused, or --check found that a run would fail.
// passon-sendmail --check: a delivery would fail.
inline constexpr int kExitFailure = 1;
// Both: an unknown option or argument; the usage goes to standard error
// and nothing runs.
inline constexpr int kExitUsage = 2;
// passon-sendmail (EX_DATAERR): the export file is not in passon's form;
// nothing was sent.
inline constexpr int kExitDataError = 65;
// passon-sendmail (EX_NOINPUT): the export file cannot be read.
inline constexpr int kExitNoInput = 66;
// passon-sendmail (EX_IOERR): the journal cannot be read or written.
inline constexpr int kExitIoError = 74;
// Both (EX_TEMPFAIL): a failure only for now; the next run tries again.
// passon: another run holds the data path, or the importer exited with
// this status or ran out of time. passon-sendmail: a copy failed for now,
// or another one is delivering the same file.
inline constexpr int kExitTemporaryFailure = 75;
// passon-sendmail (EX_CONFIG): a setting is missing or wrong; nothing was
// sent.
inline constexpr int kExitConfig = 78;

}  // namespace passon

#endif  // PASSON_SERVICES_EXIT_STATUS_H_
