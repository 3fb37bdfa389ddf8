#pragma once

#include <QLoggingCategory>

// The service's log, by concern, so that QT_LOGGING_RULES can quiet or select each one. The program
// prints the message alone, as a console line has always read.
Q_DECLARE_LOGGING_CATEGORY(lcService)
Q_DECLARE_LOGGING_CATEGORY(lcMain)
Q_DECLARE_LOGGING_CATEGORY(lcAccounts)
Q_DECLARE_LOGGING_CATEGORY(lcListings)
Q_DECLARE_LOGGING_CATEGORY(lcLimits)
Q_DECLARE_LOGGING_CATEGORY(lcOutbox)
Q_DECLARE_LOGGING_CATEGORY(lcPhotos)
Q_DECLARE_LOGGING_CATEGORY(lcReader)
Q_DECLARE_LOGGING_CATEGORY(lcListener)
