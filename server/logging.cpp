/*
 * Defines the categories logging.h declares, each under a dotted name sharing one prefix, so a
 * logging rule can select one concern or all of them by that prefix.
 */
#include "logging.h"

Q_LOGGING_CATEGORY(lcService, "hollowquay.server")
Q_LOGGING_CATEGORY(lcMain, "hollowquay.server.main")
Q_LOGGING_CATEGORY(lcAccounts, "hollowquay.server.accounts")
Q_LOGGING_CATEGORY(lcListings, "hollowquay.server.listings")
Q_LOGGING_CATEGORY(lcLimits, "hollowquay.server.limits")
Q_LOGGING_CATEGORY(lcOutbox, "hollowquay.server.outbox")
Q_LOGGING_CATEGORY(lcPhotos, "hollowquay.server.photos")
Q_LOGGING_CATEGORY(lcReader, "hollowquay.server.reader")
Q_LOGGING_CATEGORY(lcListener, "hollowquay.server.listener")
