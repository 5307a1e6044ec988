/*
 * Translates failures between three numberings: host errno, DOS errors and run-time errors. Each
 * function is a stateless switch whose default takes whatever has no closer match. Success has no
 * case of its own, so a caller must test for it first: an err of 0 would come out as a failure.
 */
#include "services/error_numbers.h"

#include <cerrno>

namespace passon {

DosError DosErrorFromErrno(int err, bool path_missing) {
  switch (err) {
    case ENOENT:
      // ENOENT does not say whether the file or a directory above it is missing; the caller has to
      // know.
      return path_missing ? DosError::PathNotFound : DosError::FileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
      return DosError::PathNotFound;
    case EMFILE:
    case ENFILE:
      return DosError::TooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return DosError::AccessDenied;
    case EBADF:
      return DosError::InvalidHandle;
    // A full disk (ENOSPC) ends here as 31, while RunTimeErrorFromErrno keeps it apart as 61.
    default:
      return DosError::GeneralFailure;
  }
}

int RunTimeErrorFromErrno(int err, bool path_missing) {
  switch (err) {
    case ENOENT:
      return path_missing ? kRunTimePathNotFound : kRunTimeFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
      return kRunTimePathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return kRunTimePermissionDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kRunTimeDiskFull;
    case EMFILE:
    case ENFILE:
      return kRunTimeTooManyFiles;
    case EXDEV:
      return kRunTimeRenameAcrossDisks;
    default:
      return kRunTimeDeviceIO;
  }
}

int RunTimeErrorFromDosError(DosError dos_error) {
  switch (dos_error) {
    case DosError::FileNotFound: return kRunTimeFileNotFound;
    case DosError::PathNotFound: return kRunTimePathNotFound;
    case DosError::TooManyOpenFiles: return kRunTimeTooManyFiles;
    case DosError::AccessDenied: return kRunTimePermissionDenied;
    case DosError::InvalidDrive: return kRunTimeDeviceUnavailable;
    // InvalidHandle and GeneralFailure come here, and so would None.
    default: return kRunTimeDeviceIO;
  }
}

}  // namespace passon
