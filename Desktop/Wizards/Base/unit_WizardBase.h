#pragma once
// The wizard framework (pages, navigation, validation).
