#pragma once

#include "platform/registry/RegistryStore.h"

// Key-tree helpers of the library's interface, over the current store.

// Deletes root\strSubKey with all its subkeys, children first; stops at the first subkey that cannot be
// deleted. 0, or the error of opening the key or of the failed deletion.
long VantorRegDeleteKey(QvRegRoot eRoot, const QString& strSubKey);
// Copies the key strSource below the classes root to strTarget with the default values of it and of all
// its subkeys (as strings); with bReplace an existing target is deleted first. 0, or the error of opening
// the source.
long VantorCopyKeyAndValue(const QString& strSource, const QString& strTarget, int bReplace);
// Creates strKey (or strKey\strSubKey when strSubKey is not null) below the classes root and, when strValue
// is not null, sets its default value. 1, or 0 when the key cannot be created.
int VantorSetKeyAndValue(const QString& strKey, const QString& strSubKey, const QString& strValue);
// The same below any root, writing the value strValueName when pData is not null.
int VantorSetKeyAndValue2(QvRegRoot eRoot, const QString& strKey, const QString& strSubKey,
                          const QString& strValueName, const QvRegValue* pData);
