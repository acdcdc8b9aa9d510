// Library anchor; the folder's sources are added alongside.
