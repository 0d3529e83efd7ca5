/*
 * Gives windows the same Japanese UTF-8 error words the mail library uses, as QString.
 */
#include "oserror.h"

#include "platform/errnowords.h"

namespace oserror {

QString reasonText(int err) { return QString::fromStdString(errnoWords(err)); }

}  // namespace oserror
