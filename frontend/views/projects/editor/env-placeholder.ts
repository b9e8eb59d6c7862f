/** Example lines for the boxes that take pasted .env text. */
export const ENV_PLACEHOLDER = 'API_KEY=your-api-key\nDATABASE_HOST=localhost\nAUTH_TOKEN=your-token'
