#pragma once
// Mode of the entity dialogs: a new record or an edit of an existing one.
enum TDlgMode { dmNew, dmEdit };
